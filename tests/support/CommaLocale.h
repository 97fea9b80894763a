#pragma once
// A C locale whose decimal separator is ",", for tests of texts that must keep
// "." whatever the user's regional settings say.
#include <clocale>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace testsupport {

// Switches LC_NUMERIC to an installed comma locale, else to one built into a
// temporary folder when the locale sources are there. False when neither is
// possible; the caller restores "C" afterwards.
inline bool UseCommaLocale() {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) return true;
  const std::string dir = "/tmp/vm_locale_" + std::to_string(::getpid());
  const std::string cmd = "mkdir -p " + dir + " && localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) == -1) return false;
  setenv("LOCPATH", dir.c_str(), 1);
  const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  unsetenv("LOCPATH");
  std::system(("rm -rf " + dir).c_str());
  return ok;
}

}  // namespace testsupport
