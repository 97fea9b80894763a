#pragma once
// A folder that takes no new file while this lives, as a read-only home:
// mode 0555, and for a user whom modes do not stop (root) the folder's
// immutable flag as well. Works() tells whether this machine could make it so.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace testsupport {

// Sets or clears the immutable flag of a file or folder (which even root
// cannot then change); false where the file system or the user cannot.
inline bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string dir) : dir_(std::move(dir)) {
    ::chmod(dir_.c_str(), 0555);
    if (::geteuid() == 0) immutable_ = SetImmutable(dir_, true);
  }
  ~ReadOnlyFolder() {
    if (immutable_) SetImmutable(dir_, false);
    ::chmod(dir_.c_str(), 0755);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Whether a new file is refused in the folder now.
  bool Works() const {
    const std::string probe = dir_ + "/.probe";
    const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

 private:
  std::string dir_;
  bool immutable_ = false;
};

}  // namespace testsupport
