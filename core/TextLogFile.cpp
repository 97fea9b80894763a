/*
 * Keeps a dated text log in one folder. The constructor creates the folder and purges old day
 * files, and Write appends one entry to the file of the current day. Write opens and closes that
 * file itself, so nothing stays open between entries and midnight needs no special step.
 */
#include "core/TextLogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "compat/datetime.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/strutil.h"

namespace fs = std::filesystem;

namespace {

const std::string& OpeningBlock() {
  static const std::string rule(40, '=');
  static const std::string block =
      "\r\n" + rule + "\r\n" + compat::Utf8ToGb18030("文本日志") + "\r\n" + rule + "\r\n\r\n";
  return block;
}

}  // namespace

TTextLogFile::TTextLogFile(const std::string& folder) {
  std::string disk = compat::LocalPath(folder);
  if (!disk.empty() && !compat::DirectoryExists(disk)) ::mkdir(disk.c_str(), 0777);
  Folder_ = compat::IncludeTrailingSlash(disk);
  // This purge runs with the default KeepDays of 30; a caller that changes the field has to call
  // DeleteOld again.
  DeleteOld();
}

std::string TTextLogFile::DayFileName(double t) const {
  return Folder_ + FormatDateTime("yyyy-mm-dd", t) + ".txt";
}

void TTextLogFile::DeleteOld() {
  std::error_code ec;
  if (!fs::is_directory(Folder_, ec)) return;
  const std::string cutoff = FormatDateTime("yyyy-mm-dd", Now() - KeepDays);
  for (fs::directory_iterator it(Folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() < 4 || !compat::SameText(name.substr(name.size() - 4), ".txt")) continue;
    if (it->is_directory(ec)) continue;
    // Year-first names sort as dates do: on 2024-03-31 the cutoff is 2024-03-01, so 2024-02-29.txt
    // goes and 2024-03-01.txt stays.
    if (name.substr(0, name.size() - 4) < cutoff) {
      std::error_code rec;
      fs::remove(it->path(), rec);
    }
  }
}

void TTextLogFile::Write(const std::string& text, bool withTime) {
  // One clock reading serves both the time prefix and the file name, so an entry at midnight
  // cannot carry one day's time into the other day's file.
  const TDateTime now = Now();
  std::string line;
  if (withTime) line = FormatDateTime("hh:nn:ss", now) + "  ";
  line += compat::Utf8ToGb18030(text) + "\r\n";

  int fd = ::open(DayFileName(now).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // The lock only orders the first writers of a new day: whoever finds the
  // file empty writes the opening block together with its own line.
  if (::flock(fd, LOCK_EX) == 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size == 0) line = OpeningBlock() + line;
    compat::WriteAll(fd, line.data(), line.size());
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
}
