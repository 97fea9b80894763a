/*
 * Keeps a process-wide list of files that could not be read, and moves or copies such files out of
 * the way. A caller can ask UnreadableReason for the cause, put the file aside with
 * KeepDamagedFile and enter both in the list with NoteDamagedFile; nothing here links these steps
 * by itself. One mutex guards the list, while the file checks and copies run without it.
 */
#include "compat/damagedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "compat/datetime.h"
#include "compat/debuglog.h"
#include "compat/paths.h"

namespace compat {

namespace {

std::mutex& DamagedLock() {
  static std::mutex m;
  return m;
}

std::vector<TDamagedFile>& Damaged() {
  static std::vector<TDamagedFile> files;
  return files;
}

}  // namespace

void NoteDamagedFile(const std::string& path, const std::string& reason, const std::string& keptAs,
                     bool madeAnew) {
  OutputDebugString(path + ": " + reason + "; not read" + (keptAs.empty() ? "" : ", kept as " + keptAs));
  std::lock_guard<std::mutex> lock(DamagedLock());
  auto& files = Damaged();
  const auto known = std::find_if(files.begin(), files.end(), [&](const TDamagedFile& f) { return f.Path == path; });
  if (known == files.end()) {
    files.push_back({path, reason, keptAs, madeAnew});
    return;
  }
  known->Reason = reason;
  // An empty keptAs does not erase the place noted earlier, so the operator can still be told
  // where the file went.
  if (!keptAs.empty()) known->KeptAs = keptAs;
  known->MadeAnew = madeAnew;
}

std::vector<TDamagedFile> TakeDamagedFiles() {
  std::lock_guard<std::mutex> lock(DamagedLock());
  return std::exchange(Damaged(), {});
}

void ForgetDamagedFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(DamagedLock());
  auto& files = Damaged();
  files.erase(std::remove_if(files.begin(), files.end(), [&](const TDamagedFile& f) { return f.Path == path; }),
              files.end());
}

bool EntryExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as an entry.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string UnreadableReason(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    // (a link to nothing stands there, and reads as nothing)
    return errno == ENOENT && !EntryExists(path) ? std::string() : std::strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return "a folder stands in its place";
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  char byte;
  // Reading 0 bytes counts as success, so an empty file is readable here. Anything but a regular
  // file is only opened, as a read could wait or fail for lack of data.
  const bool read = S_ISREG(st.st_mode) ? ::read(fd, &byte, 1) >= 0 : true;
  // Saved before close, which may change errno.
  const int error = errno;
  ::close(fd);
  return read ? std::string() : std::strerror(error);
}

bool KeepDamagedFile(const std::string& path, std::string* keptAs, bool move) {
  if (!EntryExists(path)) return true;
  const std::string stem = path + "." + FormatDateTime("yyyymmddhhnnss", Now());
  std::string aside = stem + ".bad";
  // If "a.ini.20240301120000.bad" is taken, the next try is "a.ini.20240301120000-1.bad".
  for (int n = 1; EntryExists(aside); ++n) aside = stem + "-" + std::to_string(n) + ".bad";
  // A piece at a time: the file may be one refused for its size.
  const bool copied = !move && UnreadableReason(path).empty() && AtomicCopyFile(path, aside);
  // A rename needs no read access to the contents, so it also serves folders and files that failed
  // to copy.
  if (!copied && std::rename(path.c_str(), aside.c_str()) != 0) {
    OutputDebugString(path + ": cannot be kept aside as " + aside + ": " + std::strerror(errno));
    return false;
  }
  if (keptAs != nullptr) *keptAs = aside;
  return true;
}

}  // namespace compat
