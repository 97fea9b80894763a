#pragma once
// What the disk manager asks of the machine's drives. The real provider reads
// the platform layer's drive letters; tests put in a fake.
#include <cstdint>
#include <vector>

namespace diskward {

constexpr unsigned DRIVE_REMOVABLE = 2;
constexpr unsigned DRIVE_FIXED = 3;
constexpr unsigned DRIVE_REMOTE = 4;
constexpr unsigned DRIVE_CDROM = 5;
constexpr unsigned DRIVE_RAMDISK = 6;

class TDriveProvider {
 public:
  virtual ~TDriveProvider() = default;
  // The drive letters in the machine's order, upper case.
  virtual std::vector<char> Drives() = 0;
  // DRIVE_REMOVABLE .. DRIVE_RAMDISK.
  virtual unsigned DriveType(char letter) = 0;
  // Size and free space in bytes; -1 when the drive is not ready.
  virtual std::int64_t DiskSize(char letter) = 0;
  virtual std::int64_t DiskFree(char letter) = 0;
  // Whether a new file can be made on the drive (a ready drive may still be
  // read-only). Providers that cannot tell say yes.
  virtual bool TakesFiles(char) { return true; }
};

// The drives of drives.ini (compat/drives.h): sizes from the file system of
// each letter's folder, the type from its kind (remote, CD or DVD, memory,
// otherwise fixed); a folder that is missing is a drive that is not ready.
class TCompatDriveProvider : public TDriveProvider {
 public:
  std::vector<char> Drives() override;
  unsigned DriveType(char letter) override;
  std::int64_t DiskSize(char letter) override;
  std::int64_t DiskFree(char letter) override;
  // The folder recordings go to (its FDB folder where that is there).
  bool TakesFiles(char letter) override;
};

}  // namespace diskward
