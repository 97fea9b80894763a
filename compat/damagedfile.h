#pragma once
// Files the program keeps (data files, settings, log databases, indexes, the
// key of the remembered passwords) that are there but do not read as what
// they must be: a folder in their place, unreadable, empty, not of their
// kind, too large or too deep. Each is told to the operator at the start, in
// one box, and is kept aside before anything is written in its place: never
// silently taken for a first start, never lost.
#include <string>
#include <vector>

namespace compat {

struct TDamagedFile {
  std::string Path;
  std::string Reason;  // why it was not read
  std::string KeptAs;  // where it was kept aside already ("" when not yet)
  bool MadeAnew = false;  // a new one is in its place
};

// Takes down a damaged file for the operator to be told of it (and in the
// debug output); a file taken down again keeps one entry, with what is said
// last.
void NoteDamagedFile(const std::string& path, const std::string& reason, const std::string& keptAs = {},
                     bool madeAnew = false);
// The files taken down since the last call, each once, in the order taken
// down; taken, they are forgotten.
std::vector<TDamagedFile> TakeDamagedFiles();
// Forgets path (a check that tells of it itself).
void ForgetDamagedFile(const std::string& path);

// Why path, which stands there, cannot be read as a file: "a folder stands
// in its place", or the system's reason for refusing to open or read it;
// "" when it reads, or when nothing is there (a file not made yet).
std::string UnreadableReason(const std::string& path);
// Whether anything (a file, a folder, a link) stands at path.
bool EntryExists(const std::string& path);

// Keeps what stands at path aside as "<path>.<yyyymmddhhnnss>.bad" (with
// "-<n>" before ".bad" when that name is taken). A file is copied, a piece
// at a time, and stays where it is until its replacement is in place; with
// move, or when it cannot be copied (a folder, an unreadable file), it is
// moved. True when it is aside (its new path in keptAs) or nothing is there.
bool KeepDamagedFile(const std::string& path, std::string* keptAs = nullptr, bool move = false);

}  // namespace compat
