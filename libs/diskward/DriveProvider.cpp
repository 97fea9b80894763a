/*
 * Answers the disk manager's questions about a drive letter from the file system behind the
 * letter's folder. A failed space query comes back as -1, which the manager takes as not ready,
 * while DriveType falls back to fixed and so cannot tell a missing drive.
 */
#include "libs/diskward/DriveProvider.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <string>

#include "compat/drives.h"
#include "compat/paths.h"

namespace diskward {

namespace {

unsigned TypeOfFileSystem(long magic) {
  // f_type is signed on some platforms, so a magic number with its top bit set, such as 0xFF534D42
  // for CIFS, may arrive sign-extended; the mask brings it back to the 32 bits the cases compare.
  switch (static_cast<unsigned long>(magic) & 0xFFFFFFFFul) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
      return DRIVE_REMOTE;
    case ISOFS_SUPER_MAGIC:
    case UDF_SUPER_MAGIC:
      return DRIVE_CDROM;
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return DRIVE_RAMDISK;
    default:
      return DRIVE_FIXED;
  }
}

}  // namespace

std::vector<char> TCompatDriveProvider::Drives() { return compat::MappedDrives(); }

unsigned TCompatDriveProvider::DriveType(char letter) {
  const std::string folder = compat::DriveFolder(letter);
  struct statfs st;
  if (folder.empty() || ::statfs(folder.c_str(), &st) != 0) return DRIVE_FIXED;
  return TypeOfFileSystem(static_cast<long>(st.f_type));
}

std::int64_t TCompatDriveProvider::DiskSize(char letter) {
  std::uint64_t total = 0, free = 0;
  if (!compat::DriveSpace(letter, total, free)) return -1;
  return static_cast<std::int64_t>(total);
}

std::int64_t TCompatDriveProvider::DiskFree(char letter) {
  std::uint64_t total = 0, free = 0;
  if (!compat::DriveSpace(letter, total, free)) return -1;
  return static_cast<std::int64_t>(free);
}

// An error code of 0 means that a file can be made.
bool TCompatDriveProvider::TakesFiles(char letter) { return compat::DriveWriteError(letter) == 0; }

}  // namespace diskward
