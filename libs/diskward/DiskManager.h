#pragma once
// The disk manager's automation types, as its clients see them: the class
// and interface ids, the event and object interfaces, and the 20-byte disk
// record. The object is made by Diskward's DllGetClassObject (see
// CreateComObject in core/ComObjectAPI.h).
//
// Sizes are in megabytes (1,048,576 bytes, the byte count divided down).
// Drive numbers count A: as 1, B: as 2, C: as 3. The types live in their
// own namespace: the program's core has its own view named like the object.
#include "compat/automation.h"

namespace diskward {

// Type library "DiskManager Library", version 1.0.
constexpr GUID LIBID_DiskManager = {0xDF661317, 0x0412, 0x4ED4, {0x97, 0xD0, 0xB1, 0x76, 0x0E, 0x1A, 0x85, 0x9E}};
constexpr GUID IID_ICoDiskManager = {0xF7F0D13D, 0x3CB0, 0x4EA8, {0xB8, 0x16, 0x04, 0x68, 0x47, 0x95, 0x5A, 0x98}};
constexpr GUID DIID_ICoDiskManagerEvents = {0x78A0B324, 0x916C, 0x4846, {0x8E, 0xE2, 0xC5, 0xD7, 0xFF, 0x75, 0x49, 0xCE}};
constexpr GUID CLSID_CoDiskManager = {0xE3E61910, 0xD99D, 0x4C4D, {0xAA, 0x45, 0xCF, 0xCC, 0x2D, 0x38, 0x08, 0xB1}};

// One recording disk, as it crosses to the client (little-endian).
#pragma pack(push, 1)
struct TDiskRecord {
  BYTE Drive;      // drive number
  BYTE DriveType;  // 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk
  BYTE Reserved1[2];
  DWORD TotalMB;   // set when the list is built, refreshed for the current disk
  DWORD FreeMB;    // refreshed for every enabled disk at each size update
  DWORD LeaveMB;   // the space kept free when the list was built
  BYTE Enabled;    // 1 when recording may use the disk
  BYTE Reserved2[3];
};
#pragma pack(pop)
static_assert(sizeof(TDiskRecord) == 20);
static_assert(offsetof(TDiskRecord, TotalMB) == 4 && offsetof(TDiskRecord, FreeMB) == 8 &&
              offsetof(TDiskRecord, LeaveMB) == 12 && offsetof(TDiskRecord, Enabled) == 16);

// The events, raised on the thread that runs the disk check: the manager's
// own worker, or the caller of SetUserDisk. The manager raises them without
// holding the lock of its members, so a handler may ask the manager
// anything, and the client's questions are answered while a handler runs.
// SetUserDisk, Startup, Clean and Unadvise do wait for a running check: a
// handler must not wait for a thread that may be in one of them (post to it
// instead). A failing handler ends that check.
class ICoDiskManagerEvents {
 public:
  // At the start of every check while a current disk is set.
  virtual HRESULT OnNewDisk(LONG pNewDisk) = 0;
  // After a check chose a disk; both numbers are equal when it kept the disk.
  virtual HRESULT OnDiskChanged(LONG pOldDisk, LONG pNewDisk) = 0;
  // No enabled disk has room, or the last one with room is getting full.
  virtual HRESULT OnDiskFull(LONG pDisk) = 0;
  // "10": the enabled disk pDisk is not ready; "11" with pDisk 0: no enabled
  // disk is ready.
  virtual HRESULT OnException(DWORD pDisk, const char* pError) = 0;

 protected:
  ~ICoDiskManagerEvents() = default;
};

// The disk manager. Every member answers S_OK or a failure code with the
// failure's text in compat::ErrorInfoText().
class ICoDiskManager : public IAutoObject {
 public:
  virtual HRESULT DriveCount(WORD* Value) = 0;
  virtual HRESULT DiskCount(WORD* Value) = 0;
  virtual HRESULT CurrentDisk(WORD* Value) = 0;  // 0 when none
  virtual HRESULT AllTotalSize(DWORD* Value) = 0;
  virtual HRESULT CurrentTotalSize(DWORD* Value) = 0;
  virtual HRESULT AllUseSize(DWORD* Value) = 0;
  virtual HRESULT CurrentUseSize(DWORD* Value) = 0;
  // Record nDisk as a 20-byte array in *pDiskInfo when *size is at least 20;
  // *size becomes 20, or 0 when there is no such record.
  virtual HRESULT GetDiskInfo(LONG nDisk, VARIANT* pDiskInfo, LONG* size) = 0;
  virtual HRESULT Startup(const VARIANT& pInit) = 0;
  virtual HRESULT Clean() = 0;
  virtual HRESULT DiskFreeSize(DWORD Value) = 0;  // accepted and ignored
  // All records as one array of 20 x count bytes.
  virtual HRESULT GetDiskTable(VARIANT* pDisk, DWORD* size) = 0;
  // A VT_UI4 bit mask of drives (bit 0 = A:) to record on; other variants
  // are ignored.
  virtual HRESULT SetUserDisk(const VARIANT& pDisk, DWORD size) = 0;
  virtual HRESULT Interval(DWORD Value) = 0;  // milliseconds between checks
  virtual HRESULT GetUsedCount(DWORD* Value) = 0;
  // The space kept free on every disk and the free space at which the last
  // disk with room is reported full, in MB, from now on as given. Until it
  // is called the defaults hold (10240 and 61440), shrunk on a disk too
  // small for them.
  virtual HRESULT SetSize(LONG leavsize, LONG clearsize) = 0;

  // The single event connection.
  virtual IEventSource<ICoDiskManagerEvents>& Events() = 0;

 protected:
  ~ICoDiskManager() = default;
};

}  // namespace diskward
