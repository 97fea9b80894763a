#pragma once
// Machine-wide values (HKEY_LOCAL_MACHINE\Software\Tavrel\...) live in
// registry.ini in the program folder, one section per key. Writes replace the
// file atomically and answer success.
#include <cstdint>
#include <string>

namespace compat {

bool RegReadDword(const std::string& key, const std::string& name, std::uint32_t& value);
bool RegWriteDword(const std::string& key, const std::string& name, std::uint32_t value);
bool RegReadString(const std::string& key, const std::string& name, std::string& value);
bool RegWriteString(const std::string& key, const std::string& name, const std::string& value);
bool RegDeleteValue(const std::string& key, const std::string& name);

// Start with the session: an XDG autostart entry "<name>.desktop" in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) running command,
// the program file, which is written quoted as one argument (any spaces,
// quotes, "$" or "%" in it stay part of the file name).
bool AutostartExists(const std::string& name, std::string* command = nullptr);
bool AutostartWrite(const std::string& name, const std::string& command);
bool AutostartRemove(const std::string& name);

}  // namespace compat
