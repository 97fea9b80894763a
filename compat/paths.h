#pragma once
// The program folder and file helpers. Every data path is relative to the
// program folder; "\" in a stored path is "/" on disk; drive-letter paths
// ("E:\FDB\...") go through the drive map (compat/drives.h).
#include <cstdint>
#include <string>
#include <vector>

namespace compat {

// The home folder of the user's data (settings, device and user files,
// indexes, logs, maps, the drive map) with a trailing "/": VISTAMON_HOME when
// set, else the folder of the running executable. LocalPath finds a user's
// file below it; ShippedPath finds a file that comes with the program.
std::string AppPath();
// Overrides the home folder for this process ("" restores the default).
void SetAppPath(const std::string& folder);
// Makes a relative VISTAMON_HOME absolute against the folder the program was
// started in, so that this process, the libraries it loads with their own
// view of the home and a restart all find the same folder. Run once at the
// start, before any thread reads the environment.
void MakeAppPathAbsolute();
// What stands in the way of a start on the home folder.
enum class THomeFault { None, Missing, NotAFolder, NotWritable };
struct THomeState {
  THomeFault Fault = THomeFault::None;
  int Error = 0;      // the errno of the step that failed
  bool Made = false;  // the home was missing and has been made
};
// Readies AppPath() for a start: a missing home whose parent folder exists
// is made (a first start); then a file must be writable there, to the disk.
THomeState PrepareAppPath();
// The folder of the running program file with a trailing "/", whatever
// VISTAMON_HOME says ("./" when it cannot be told). SetProgramFolder stands
// another folder in for it ("" restores the default).
std::string ProgramFolder();
void SetProgramFolder(const std::string& folder);
// A file that comes with the program (skin pictures, language files, the
// permission catalog, the backup list, the shipped alarm sounds), stored as
// relative ("skin\\blue\\close.png" in either spelling), as its path below ProgramFolder(): each
// existing part is matched ignoring case, as LocalPath does below the home.
std::string ShippedPath(const std::string& relative);
// The running program file's name without folder ("vistamon", a test's name).
std::string AppExeName();

// A stored path ("data\DevData.xml", "E:\FDB\x.MPG", "/abs") as a path on
// disk: separators turned to "/", a drive letter mapped to its folder, a
// relative path joined to AppPath(). "" when the drive is not mapped (or
// stored is ""). Below the program folder or a drive folder each existing part
// is matched ignoring case ("Data\x" finds data/x); parts that do not exist
// yet keep their spelling.
std::string LocalPath(const std::string& stored);
// The path on disk for a name the program chose for a file it is about to
// create or rename: the folder found as LocalPath finds it, the name as
// given, so that a new file never reads through a folder of thousands of
// recordings.
std::string LocalNewPath(const std::string& stored);
// path with every "\" turned to "/".
std::string ReplaceSeparators(const std::string& path);

// The existing entry of folder whose name equals name ignoring case, else
// folder + name. folder may lack its trailing "/".
std::string FindFileNoCase(const std::string& folder, const std::string& name);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
std::int64_t FileSize(const std::string& path);  // -1 when missing
bool ReadFile(const std::string& path, std::string& bytes);
// As ReadFile, reading at most one piece (64 KB) beyond maxBytes: a file
// that holds more than maxBytes answers false with tooLarge set, bytes
// untouched.
bool ReadFile(const std::string& path, std::string& bytes, std::int64_t maxBytes, bool& tooLarge);
// Writes all size bytes to the open file fd, going on where an interrupted
// write stopped; false on an error.
bool WriteAll(int fd, const void* bytes, std::size_t size);

// Writes bytes to a temporary file beside path, flushes it and renames it over
// path. The old file stays intact on any failure. Answers success.
bool AtomicWriteFile(const std::string& path, const std::string& bytes);
// Copies the file from to the file to in the same way, a piece at a time
// (never the whole file in memory).
bool AtomicCopyFile(const std::string& from, const std::string& to);
// Removes the temporaries that killed saves of path left beside it; those of
// saves still running are kept. AtomicWriteFile does this before it writes;
// loaders of data files call it too.
void RemoveStaleTemporaries(const std::string& path);

std::string ExtractFileName(const std::string& path);   // after the last / or "\"
std::string ExtractFilePath(const std::string& path);   // up to and with the last / or "\"
std::string ChangeFileExt(const std::string& path, const std::string& ext);  // ext with "."
std::string IncludeTrailingSlash(const std::string& path);

}  // namespace compat
