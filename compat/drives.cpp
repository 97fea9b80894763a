#include "compat/drives.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "compat/damagedfile.h"
#include "compat/inifile.h"
#include "compat/paths.h"
#include "compat/strutil.h"

namespace compat {

namespace {

struct DriveMap {
  std::mutex m;
  bool loaded = false;
  std::string appPath;            // the program folder the map was read for
  std::map<char, std::string> folders;
  bool defaultD = false;          // D is the built-in default, not configured
  // The space every drive reports while tests set it, in place of the real
  // file system's (which lies on whatever disk holds the test's folders).
  bool spaceGiven = false;
  std::uint64_t givenTotal = 0, givenFree = 0;
};

constexpr std::uint64_t kBytesPerMB = 1024 * 1024;

// VISTAMON_TEST_DRIVE_SPACE="<total MB>,<free MB>": every mapped drive whose
// folder is there reports that space. Anything else leaves the real space.
void ReadGivenSpace(DriveMap& map) {
  map.spaceGiven = false;
  const char* text = std::getenv("VISTAMON_TEST_DRIVE_SPACE");
  if (!text || !*text) return;
  char* end = nullptr;
  errno = 0;
  const unsigned long long total = std::strtoull(text, &end, 10);
  if (errno || end == text || *end != ',') return;
  const char* second = end + 1;
  const unsigned long long free = std::strtoull(second, &end, 10);
  if (errno || end == second || *end || total == 0 || free > total) return;
  map.spaceGiven = true;
  map.givenTotal = total * kBytesPerMB;
  map.givenFree = free * kBytesPerMB;
}

DriveMap& Map() {
  static DriveMap map;
  return map;
}

std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

void Load(DriveMap& map) {
  const std::string app = AppPath();
  map.folders.clear();
  map.defaultD = false;
  map.appPath = app;
  map.loaded = true;
  ReadGivenSpace(map);
  const std::string file = FindFileNoCase(app, "drives.ini");
  // (a folder in its place is read too, to be told as a damaged file)
  if (EntryExists(file)) {
    TIniFile ini(file);
    for (const auto& [name, value] : ini.ReadSectionValues("Drives")) {
      const std::string key = Trim(name);
      if (key.size() != 1 || !DriveNumber(key[0])) continue;
      std::string folder = ReplaceSeparators(Trim(value));
      if (folder.empty()) continue;
      if (folder[0] != '/') folder = app + folder;
      map.folders[UpperCase(key)[0]] = WithoutTrailingSlash(folder);
    }
  }
  if (map.folders.empty()) {
    map.folders['D'] = app + "disks/D";
    map.defaultD = true;
  }
}

// Reads the map on first use and again when the program folder changed.
DriveMap& Loaded() {
  DriveMap& map = Map();
  if (!map.loaded || map.appPath != AppPath()) Load(map);
  return map;
}

}  // namespace

bool IsDriveNumber(int number) { return number >= 1 && number <= 26; }

char DriveLetter(int number) { return IsDriveNumber(number) ? static_cast<char>('A' + number - 1) : 0; }

int DriveNumber(char letter) {
  if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 1;
  if (letter >= 'a' && letter <= 'z') return letter - 'a' + 1;
  return 0;
}

std::string DriveFolder(char letter) {
  if (!DriveNumber(letter)) return {};
  const char upper = DriveLetter(DriveNumber(letter));
  DriveMap& map = Map();
  std::lock_guard g(map.m);
  const auto& folders = Loaded().folders;
  auto it = folders.find(upper);
  return it == folders.end() ? std::string() : it->second;
}

std::vector<char> MappedDrives() {
  DriveMap& map = Map();
  std::lock_guard g(map.m);
  std::vector<char> letters;
  for (const auto& entry : Loaded().folders) letters.push_back(entry.first);
  return letters;
}

namespace {

struct ReadyDrive {
  std::string folder;  // "" when unmapped
  bool spaceGiven = false;
  std::uint64_t givenTotal = 0, givenFree = 0;
};

// The folder of a mapped drive letter, "" when unmapped. Only the built-in
// default disk is made on demand. A configured folder that is missing is a
// disk that is not mounted: creating it would send recordings to whatever
// file system lies beneath.
ReadyDrive Ready(char letter) {
  ReadyDrive drive;
  if (!DriveNumber(letter)) return drive;
  const char upper = DriveLetter(DriveNumber(letter));
  bool isDefault = false;
  {
    DriveMap& map = Map();
    std::lock_guard g(map.m);
    DriveMap& loaded = Loaded();
    auto it = loaded.folders.find(upper);
    if (it == loaded.folders.end()) return drive;
    drive.folder = it->second;
    drive.spaceGiven = loaded.spaceGiven;
    drive.givenTotal = loaded.givenTotal;
    drive.givenFree = loaded.givenFree;
    isDefault = loaded.defaultD && upper == 'D';
  }
  if (isDefault) ForceDirectories(drive.folder);
  return drive;
}

}  // namespace

bool DriveSpace(char letter, std::uint64_t& total, std::uint64_t& free) {
  const ReadyDrive drive = Ready(letter);
  if (drive.folder.empty() || !DirectoryExists(drive.folder)) return false;
  if (drive.spaceGiven) {
    total = drive.givenTotal;
    free = drive.givenFree;
    return true;
  }
  struct statvfs st;
  if (::statvfs(drive.folder.c_str(), &st) != 0) return false;
  total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
  free = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

void ReloadDriveMap() {
  DriveMap& map = Map();
  std::lock_guard g(map.m);
  map.loaded = false;
}

int FolderWriteError(const std::string& folder) {
  if (folder.empty() || !DirectoryExists(folder)) return ENOENT;
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

int DriveWriteError(char letter) {
  const std::string folder = Ready(letter).folder;
  if (folder.empty() || !DirectoryExists(folder)) return ENOENT;
  const std::string store = folder + "/FDB";
  return FolderWriteError(DirectoryExists(store) ? store : folder);
}

}  // namespace compat
