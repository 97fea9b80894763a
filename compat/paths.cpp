#include "compat/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

#include "compat/drives.h"

namespace compat {

namespace {

std::mutex& PathMutex() {
  static std::mutex m;
  return m;
}
std::string& OverrideFolder() {
  static std::string folder;
  return folder;
}

std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}

std::string ExePath() {
  static const std::string path = [] {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
  }();
  return path;
}

// The folder of the program file ("./" when it cannot be told).
std::string ExeFolder() {
  const std::string exe = ExePath();
  return exe.empty() ? std::string("./") : ExtractFilePath(exe);
}

bool IsDriveSpec(const std::string& s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// The entry of dir (with its trailing "/") named name: the exact spelling
// when it exists, else the first entry whose name equals name ignoring case;
// dir + name when there is none. found tells whether an entry was found.
std::string FindEntry(const std::string& dir, const std::string& name, bool& found) {
  const std::string exact = dir + name;
  struct stat st;
  found = ::stat(exact.c_str(), &st) == 0;
  if (found) return exact;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return exact;
  std::string match;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      match = dir + e->d_name;
      break;
    }
  }
  ::closedir(d);
  found = !match.empty();
  return found ? match : exact;
}

// Joins the "/"-separated relative path rel under base, matching each part
// ignoring case when the exact spelling does not exist: the original names
// some files and folders in two spellings ("Data" and "data").
std::string JoinNoCase(std::string base, const std::string& rel) {
  base = IncludeTrailingSlash(base);
  // Mostly the path exists as spelled: one look answers for every part.
  struct stat st;
  if (rel.find("//") == std::string::npos && ::stat((base + rel).c_str(), &st) == 0) return base + rel;
  std::size_t start = 0;
  bool matching = true;  // once a part is missing, the rest cannot exist either
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    const std::string part = rel.substr(start, end - start);
    if (!part.empty()) {
      bool found = false;
      base = matching ? FindEntry(base, part, found) : base + part;
      matching = found;
      if (end < rel.size()) base += '/';
    }
    start = end + 1;
  }
  return base;
}

}  // namespace

std::string AppPath() {
  {
    std::lock_guard g(PathMutex());
    if (!OverrideFolder().empty()) return OverrideFolder();
  }
  if (const char* home = std::getenv("VISTAMON_HOME"); home && *home) return IncludeTrailingSlash(home);
  return ExeFolder();
}

void SetAppPath(const std::string& folder) {
  {
    std::lock_guard g(PathMutex());
    OverrideFolder() = folder.empty() ? std::string() : IncludeTrailingSlash(folder);
  }
  ReloadDriveMap();
}

void MakeAppPathAbsolute() {
  const char* home = std::getenv("VISTAMON_HOME");
  if (home == nullptr || *home == '\0' || *home == '/') return;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(home, ec);
  // Without a current folder the home stays as given; the start then finds
  // it missing and says so.
  if (ec) return;
  ::setenv("VISTAMON_HOME", absolute.lexically_normal().string().c_str(), 1);
}

THomeState PrepareAppPath() {
  THomeState state;
  std::string home = AppPath();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  struct stat st;
  if (::stat(home.c_str(), &st) != 0) {
    // Only the home itself is made: a mistyped path deeper down is told,
    // not grown into a tree of folders.
    if (errno != ENOENT || ::mkdir(home.c_str(), 0777) != 0) {
      state.Fault = THomeFault::Missing;
      state.Error = errno;
      return state;
    }
    state.Made = true;
  } else if (!S_ISDIR(st.st_mode)) {
    state.Fault = THomeFault::NotAFolder;
    state.Error = ENOTDIR;
    return state;
  }
  // A file made, written and flushed there: a read-only folder or file
  // system refuses the file, a full disk its bytes.
  std::string probe = home + "/.vistamon-probe-XXXXXX";
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) {
    state.Fault = THomeFault::NotWritable;
    state.Error = errno;
    return state;
  }
  const bool written = WriteAll(fd, "probe\n", 6) && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!written) {
    state.Fault = THomeFault::NotWritable;
    state.Error = error;
  }
  return state;
}

std::string ProgramFolder() {
  {
    std::lock_guard g(PathMutex());
    if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  }
  return ExeFolder();
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard g(PathMutex());
  ProgramFolderOverride() = folder.empty() ? std::string() : IncludeTrailingSlash(folder);
}

std::string ShippedPath(const std::string& relative) {
  return JoinNoCase(ProgramFolder(), ReplaceSeparators(relative));
}

std::string AppExeName() { return ExtractFileName(ExePath()); }

std::string LocalPath(const std::string& stored) {
  if (stored.empty()) return {};
  std::string p = ReplaceSeparators(stored);
  if (IsDriveSpec(p)) {
    const std::string folder = DriveFolder(p[0]);
    if (folder.empty()) return {};
    std::string rest = p.substr(2);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    return rest.empty() ? folder : JoinNoCase(folder, rest);
  }
  if (p[0] == '/') return p;
  return JoinNoCase(AppPath(), p);
}

std::string ReplaceSeparators(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
  bool found = false;
  return FindEntry(IncludeTrailingSlash(folder.empty() ? std::string(".") : folder), name, found);
}

std::string LocalNewPath(const std::string& stored) {
  const std::string name = ExtractFileName(stored);
  const std::string folder = stored.substr(0, stored.size() - name.size());
  if (folder.empty() || name.empty()) return LocalPath(stored);
  const std::string local = LocalPath(folder);
  return local.empty() ? std::string() : IncludeTrailingSlash(local) + name;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return DirectoryExists(path);
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool ReadFile(const std::string& path, std::string& bytes) {
  bool tooLarge = false;
  return ReadFile(path, bytes, INT64_MAX, tooLarge);
}

bool ReadFile(const std::string& path, std::string& bytes, std::int64_t maxBytes, bool& tooLarge) {
  tooLarge = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    if (static_cast<std::int64_t>(data.size()) + n > maxBytes) {
      // A file that grew past its size as told, or that tells none (a pipe).
      ::close(fd);
      tooLarge = true;
      return false;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  bytes.swap(data);
  return true;
}

bool WriteAll(int fd, const void* bytes, std::size_t size) {
  const char* p = static_cast<const char*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// The umask as /proc tells it: setting and restoring it would race with
// other threads creating files meanwhile.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    std::string status;
    if (ReadFile("/proc/self/status", status)) {
      const std::size_t at = status.find("Umask:");
      if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status.c_str() + at + 6, nullptr, 8));
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

mode_t NewFileMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  return 0666 & ~ProcessUmask();
}

}  // namespace

namespace {

// A save writes "." + name + ".tmp" + six random characters beside the file
// and holds an exclusive lock on it until it is renamed or removed. A save
// that was killed leaves the file unlocked: that is how a stale temporary is
// told from one of a save still running, in this process or another.
constexpr std::size_t kTempRandomChars = 6;

std::string TempPrefix(const std::string& name) { return "." + name + ".tmp"; }

// A new temporary for a save of path, created and locked; -1 on failure.
int CreateLockedTemp(const std::string& path, std::string& temp) {
  const std::string pattern =
      ExtractFilePath(path) + TempPrefix(ExtractFileName(path)) + std::string(kTempRandomChars, 'X');
  // A cleaner may take the new file for an abandoned one before it is
  // locked and remove it: then the name is gone and a fresh one is made.
  for (int tries = 0; tries < 5; ++tries) {
    temp = pattern;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  return -1;
}

// Removes temp when no save holds its lock.
void RemoveIfAbandoned(const std::string& temp) {
  const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held, named;
  // Only the file this lock was taken on goes, never one that replaced it.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      ::lstat(temp.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    ::unlink(temp.c_str());
  ::close(fd);
}

}  // namespace

void RemoveStaleTemporaries(const std::string& path) {
  const std::string name = ExtractFileName(path);
  if (name.empty()) return;
  const std::string dir = ExtractFilePath(path);
  const std::string prefix = TempPrefix(name);
  std::vector<std::string> stale;
  if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string entry = e->d_name;
      if (entry.size() == prefix.size() + kTempRandomChars && entry.compare(0, prefix.size(), prefix) == 0)
        stale.push_back(dir + entry);
    }
    ::closedir(d);
  }
  for (const auto& temp : stale) RemoveIfAbandoned(temp);
}

namespace {

// Fills a temporary beside path through fill and renames it over path.
bool AtomicWrite(const std::string& path, const std::function<bool(int fd)>& fill) {
  if (path.empty() || path.back() == '/') return false;
  RemoveStaleTemporaries(path);
  std::string temp;
  const int fd = CreateLockedTemp(path, temp);
  if (fd < 0) return false;
  bool ok = fill(fd);
  ok = ok && ::fchmod(fd, NewFileMode(path)) == 0;
  ok = ok && ::fsync(fd) == 0;
  // The lock is held until the temporary's name is gone, renamed or removed.
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);
  if (!ok) return false;
  // The rename itself must reach the disk before the save counts as done.
  const std::string dir = ExtractFilePath(path);
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

}  // namespace

bool AtomicWriteFile(const std::string& path, const std::string& bytes) {
  return AtomicWrite(path, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool AtomicCopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const bool ok = AtomicWrite(to, [in](int fd) {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n == 0;
      if (!WriteAll(fd, buf, static_cast<std::size_t>(n))) return false;
    }
  });
  ::close(in);
  return ok;
}

std::string ExtractFileName(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ExtractFilePath(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  const std::size_t at = path.find_last_of("./\\");
  if (at == std::string::npos || path[at] != '.') return path + ext;
  return path.substr(0, at) + ext;
}

std::string IncludeTrailingSlash(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  if (path.back() == '\\') return path.substr(0, path.size() - 1) + "/";
  return path + "/";
}

}  // namespace compat
