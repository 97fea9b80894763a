#pragma once
// Recording disks keep their drive letters in every stored path so that
// indexes stay compatible. drives.ini in the program folder maps a letter to a
// folder ([Drives] D=/srv/video, relative folders below the program folder);
// when it maps no letter, D maps to <program folder>/disks/D, a folder made
// when its space is first asked for. A configured folder is never created: a
// missing one is a disk that is not mounted.
// Drive numbers count A: as 1; 0 and the placeholder 200 mean "no disk".
#include <cstdint>
#include <string>
#include <vector>

namespace compat {

constexpr int kNoDrive = 0;
constexpr int kDrivePlaceholder = 200;

bool IsDriveNumber(int number);          // 1..26
char DriveLetter(int number);            // 'A' + number - 1; 0 when not a drive
int DriveNumber(char letter);            // 1..26, 0 when not a letter
// Folder of a drive letter ("" when unmapped), without trailing "/".
std::string DriveFolder(char letter);
// Mapped letters in order, upper case.
std::vector<char> MappedDrives();
// Total and free bytes of a drive's folder (statvfs); false when unmapped or
// when the folder is not there. Tests give every drive a known space instead
// with VISTAMON_TEST_DRIVE_SPACE="<total MB>,<free MB>", read with the map.
bool DriveSpace(char letter, std::uint64_t& total, std::uint64_t& free);
// Re-reads drives.ini (after the program folder changed or the file was edited).
void ReloadDriveMap();

// Whether a folder takes new files: 0, or the system's error number (ENOENT
// for a folder that is not there).
int FolderWriteError(const std::string& folder);
// Whether recordings can go to a drive letter's folder: 0, or the system's
// error number: ENOENT for a folder that is not there (nor mapped), else why
// it takes no new file (its FDB folder where that is there already). The
// built-in default disk is made on demand, as for its space.
int DriveWriteError(char letter);

}  // namespace compat
