#pragma once
// The configuration backup's archives: zip files made and unpacked with
// libzip, in place of the zip library the backup format was made with.
//
// Paths are whole paths on disk. A listed path of kPathBytes bytes or more
// (the fixed entries the backup format stores) is refused, never cut.
// Unpacking trusts no name of the archive: a name that is absolute, names a
// drive or climbs with ".." ("\" read as "/") refuses the whole archive, so
// every file unpacked lies inside the target folder. An archive is unpacked
// into a fresh folder beside the target and moved into place only when every
// entry came out whole, so a refused archive leaves nothing behind.
#include <cstdint>
#include <string>
#include <vector>

namespace zavzip {

constexpr std::size_t kPathBytes = 260;

// A file to pack and the name it takes in the archive.
struct TEntry {
  std::string Path;
  std::string Name;
};

// Packs every file below folder, named by its path relative to folder
// ("/" between parts); a folder that is not there packs as an empty one.
// False when the archive could not be written.
bool CompressDir(const std::string& folder, const std::string& archive);
// Packs the files into a new archive; answers the number packed, or -1 (and
// no archive is written) when a path is too long, a name unsafe or a file
// unreadable.
int CompressFile(const std::vector<TEntry>& files, const std::string& archive);
// What DecompressFile answers for an archive that would unpack to more bytes
// than it may.
constexpr int kTooLarge = -2;

// Unpacks every file of the archive below target (made when missing);
// answers the number of files unpacked, -1 when the archive cannot be read,
// holds an unsafe name or an entry that fails its check, or kTooLarge when
// its files come to more than *budget bytes (then nothing is unpacked).
// budget, when given, is lowered by the bytes unpacked, so that one budget
// bounds several archives.
int DecompressFile(const std::string& archive, const std::string& target, std::int64_t* budget = nullptr);

// Whether an archive name stays inside the folder it is unpacked into.
bool IsSafeEntryName(const std::string& name);

}  // namespace zavzip
