/*
 * Keeps named values in an INI file in the program folder and manages autostart entries as desktop
 * files. Value operations check the names, then hold one mutex while they open the INI file and,
 * for a change, save it. Numbers pass through the string functions as decimal text. The autostart
 * half takes no lock: it derives its folder from the environment on each call, and its quoting and
 * unquoting helpers mirror each other, so that a written command reads back unchanged.
 */
#include "compat/registry.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/strutil.h"

namespace compat {

namespace {

// Built on first use, so static initialisers elsewhere can already call in. It is not recursive:
// code holding it must not call another Reg function.
std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::string RegistryFile() { return FindFileNoCase(AppPath(), "registry.ini"); }

// "HKEY_LOCAL_MACHINE\Software\Tavrel\" and "Software\Tavrel" name one section.
std::string Section(const std::string& key) {
  // "HKLM\Software\Tavrel\" becomes "Software\Tavrel"; a bare "HKLM\" becomes empty, which
  // ValidName refuses.
  std::string s = key;
  for (const char* root : {"HKEY_LOCAL_MACHINE\\", "HKLM\\"})
    if (SameText(s.substr(0, std::string(root).size()), root)) s.erase(0, std::string(root).size());
  while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  while (!s.empty() && (s.front() == '\\' || s.front() == '/')) s.erase(0, 1);
  return s;
}

// Refuses characters that would break an INI line or section header, in the key as well as in the
// name.
bool ValidName(const std::string& key, const std::string& name) {
  if (Section(key).empty() || name.empty()) return false;
  for (const std::string* t : {&key, &name})
    for (char c : *t)
      if (c == '\r' || c == '\n' || c == '[' || c == ']' || c == '=') return false;
  return true;
}

bool Write(const std::string& key, const std::string& name, const std::string& value) {
  if (!ValidName(key, name)) return false;
  // A line break would end the value early and turn its rest into another INI line.
  for (char c : value)
    if (c == '\r' || c == '\n') return false;
  // Held from opening to saving; otherwise two threads could each save their own copy and lose the
  // other's change.
  std::lock_guard g(RegistryMutex());
  TIniFile ini(RegistryFile());
  ini.WriteString(Section(key), name, value);
  return ini.UpdateFile();
}

}  // namespace

bool RegReadString(const std::string& key, const std::string& name, std::string& value) {
  if (!ValidName(key, name)) return false;
  std::lock_guard g(RegistryMutex());
  TIniFile ini(RegistryFile());
  // Tells a missing value from an empty one; on false the caller's value stays untouched.
  if (!ini.ValueExists(Section(key), name)) return false;
  value = ini.ReadString(Section(key), name, "");
  return true;
}

bool RegReadDword(const std::string& key, const std::string& name, std::uint32_t& value) {
  std::string text;
  if (!RegReadString(key, name, text)) return false;
  text = Trim(text);
  // strtoull accepts a sign and negates after "-", so signed text is refused before it gets there.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  // strtoull sets errno on overflow but does not reset it on success, so an old error would look
  // like a new one.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // The whole text must be digits within 32 bits: "4294967295" passes, "4294967296" and "12x"
  // fail.
  if (errno || !end || *end != '\0' || v > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}

bool RegWriteDword(const std::string& key, const std::string& name, std::uint32_t value) {
  return Write(key, name, std::to_string(value));
}

bool RegWriteString(const std::string& key, const std::string& name, const std::string& value) {
  return Write(key, name, value);
}

bool RegDeleteValue(const std::string& key, const std::string& name) {
  if (!ValidName(key, name)) return false;
  std::lock_guard g(RegistryMutex());
  TIniFile ini(RegistryFile());
  // Deleting a value that is not there answers false and leaves the file alone, unlike
  // AutostartRemove, which counts a missing entry as success.
  if (!ini.ValueExists(Section(key), name)) return false;
  ini.DeleteKey(Section(key), name);
  return ini.UpdateFile();
}

namespace {

std::string AutostartFolder() {
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME. With neither usable the result is
  // empty, and the callers then answer false.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return IncludeTrailingSlash(xdg) + "autostart/";
  if (const char* home = std::getenv("HOME"); home && *home) return IncludeTrailingSlash(home) + ".config/autostart/";
  return {};
}

// The name becomes a file name and a "Name=" line, so path separators and control characters are
// refused.
bool ValidEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < ' ') return false;
  return true;
}

// Exec takes one quoted argument: inside the quotes ", `, $ and \ are escaped
// with "\", and the key file format doubles every "\" again; "%" starts a
// field code and is doubled.
std::string QuoteExecArgument(const std::string& arg) {
  // Two passes, quoting first: a$b becomes "a\$b" and then "a\\$b" in the file. One backslash in
  // the argument ends up as four.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out;
}

// Undoes QuoteExecArgument in reverse order, file escapes before quotes. Text after the closing
// quote is dropped; a missing closing quote answers false and leaves arg as it was.
bool UnquoteExecArgument(const std::string& value, std::string& arg) {
  std::string unescaped;  // the key file's own escapes first
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
    } else if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      unescaped += '%';
      ++i;
    } else {
      unescaped += value[i];
    }
  }
  if (unescaped.size() < 2 || unescaped.front() != '"') {
    arg = unescaped;  // an entry written by hand without quotes
    return true;
  }
  std::string out;
  for (std::size_t i = 1; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (c == '\\' && i + 1 < unescaped.size()) {
      out += unescaped[++i];
    } else if (c == '"') {
      arg = out;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace

bool AutostartExists(const std::string& name, std::string* command) {
  if (!ValidEntryName(name) || AutostartFolder().empty()) return false;
  const std::string file = AutostartFolder() + name + ".desktop";
  if (!FileExists(file)) return false;
  if (command) {
    // Read by hand: the INI reader would take the argument's quotes away.
    std::string text, exec;
    ReadFile(file, text);
    for (const std::string& raw : Split(text, '\n')) {
      const std::string line = Trim(raw);
      if (line.compare(0, 5, "Exec=") == 0) {
        exec = line.substr(5);
        break;
      }
    }
    // The entry still counts as existing when its command cannot be parsed; the caller just gets
    // an empty command.
    if (!UnquoteExecArgument(exec, *command)) command->clear();
  }
  return true;
}

bool AutostartWrite(const std::string& name, const std::string& command) {
  if (!ValidEntryName(name) || command.empty() || AutostartFolder().empty()) return false;
  for (char c : command)
    if (c == '\n' || c == '\r' || c == '\0') return false;
  if (!ForceDirectories(AutostartFolder())) return false;
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + name + "\n";
  text += "Exec=" + QuoteExecArgument(command) + "\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return AtomicWriteFile(AutostartFolder() + name + ".desktop", text);
}

bool AutostartRemove(const std::string& name) {
  if (!ValidEntryName(name) || AutostartFolder().empty()) return false;
  const std::string file = AutostartFolder() + name + ".desktop";
  return !FileExists(file) || DeleteFile(file);
}

}  // namespace compat
