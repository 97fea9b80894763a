// The disk manager as the program meets it: the shared library found by its
// Windows name, the object made through its factory, over the drive letters
// of drives.ini.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "compat/drives.h"
#include "compat/library.h"
#include "compat/paths.h"
#include "core/ComObjectAPI.h"
#include "libs/diskward/DiskManager.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace diskward;

// Runs the built disk manager library through its exported entries and COM factory, with a
// ScratchFolder as the program's data. Make obtains an object from the factory, Started also runs
// Startup on it, and Table turns the byte array it hands out back into records. The caller owns
// the reference it gets and must Release it. The drive map has to be in place before Started,
// because the disks are read from it.
class DiskwardLibrary : public ::testing::Test {
 protected:
  ICoDiskManager* Make() {
    void* object = nullptr;
    EXPECT_EQ(CreateComObject("Diskward.dll", CLSID_CoDiskManager, IID_ICoDiskManager, &object), S_OK);
    return static_cast<ICoDiskManager*>(object);
  }
  // A new object after Startup, as the program makes it; null on failure.
  ICoDiskManager* Started() {
    ICoDiskManager* m = Make();
    VARIANT empty;
    VariantInit(&empty);
    // On a failed Startup the reference is dropped here, since the caller sees only null and could
    // not release it.
    if (m && m->Startup(empty) != S_OK) {
      m->Release();
      return nullptr;
    }
    return m;
  }
  static std::vector<TDiskRecord> Table(ICoDiskManager* m) {
    VARIANT v;
    VariantInit(&v);
    DWORD size = 0;
    EXPECT_EQ(m->GetDiskTable(&v, &size), S_OK);
    // GetDiskTable reports bytes, not records: with 20-byte records, a size of 40 gives two disks.
    std::vector<TDiskRecord> disks(size / sizeof(TDiskRecord));
    EXPECT_TRUE(COMObjectGetData(disks.data(), static_cast<LONG>(size), v));
    FreeByteArrayVariant(v);
    return disks;
  }
  ScratchFolder scratch;
};

TEST_F(DiskwardLibrary, ExportsTheServerEntriesAndTheByteArrayPair) {
  compat::HMODULE lib = compat::LoadLibrary("Diskward.dll");
  ASSERT_NE(lib, nullptr);
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer", "DllUnregisterServer",
                           "COMObjectSetData", "COMObjectGetData"})
    EXPECT_NE(compat::GetProcAddress(lib, name), nullptr) << name;
  EXPECT_TRUE(RegisterComServer(DISKWARD_FILE));
  auto unregister = reinterpret_cast<DllEntryFn>(compat::GetProcAddress(lib, "DllUnregisterServer"));
  EXPECT_EQ(unregister(), S_OK);

  using SetData = BOOL (*)(const void*, LONG, VARIANT*);
  using GetData = BOOL (*)(void*, LONG, VARIANT);
  auto set = reinterpret_cast<SetData>(compat::GetProcAddress(lib, "COMObjectSetData"));
  auto get = reinterpret_cast<GetData>(compat::GetProcAddress(lib, "COMObjectGetData"));
  const char text[] = "twenty bytes of text";
  VARIANT v;
  VariantInit(&v);
  ASSERT_TRUE(set(text, 20, &v));
  // The 20 copied bytes carry no terminator; the zeroed 21st byte ends the string for the
  // comparison below.
  char back[21] = {};
  EXPECT_TRUE(get(back, 20, v));
  EXPECT_STREQ(back, text);
  FreeByteArrayVariant(v);
  // A negative length must be refused rather than taken as a huge unsigned size.
  EXPECT_FALSE(set(text, -20, &v));
  compat::FreeLibrary(lib);
}

TEST_F(DiskwardLibrary, MakesAnObjectPerCallOnlyForItsClassAndInterface) {
  void* object = nullptr;
  // An interface id passed as the class id fails at the class lookup; the next call gets past that
  // with the real class and fails on the interface instead.
  EXPECT_EQ(CreateComObject("Diskward.dll", IID_ICoDiskManager, IID_ICoDiskManager, &object),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(CreateComObject("Diskward.dll", CLSID_CoDiskManager, DIID_ICoDiskManagerEvents, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  compat::HMODULE lib = compat::LoadLibrary("Diskward.dll");
  auto canUnload = reinterpret_cast<DllEntryFn>(compat::GetProcAddress(lib, "DllCanUnloadNow"));
  ICoDiskManager* a = Make();
  ICoDiskManager* b = Make();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  // Live objects hold the library, so the answer turns to S_OK only after both are released.
  // FreeLibrary comes last because canUnload points into the library.
  EXPECT_EQ(canUnload(), S_FALSE);
  a->Release();
  b->Release();
  EXPECT_EQ(canUnload(), S_OK);
  compat::FreeLibrary(lib);
}

TEST_F(DiskwardLibrary, AFreshInstallationRecordsOnItsOneDiskD) {
  ICoDiskManager* m = Started();
  ASSERT_NE(m, nullptr);
  const auto disks = Table(m);
  ASSERT_EQ(disks.size(), 1u);
  // Drives are numbered from A: as 1, so D: is 4.
  EXPECT_EQ(disks[0].Drive, 4);
  EXPECT_EQ(disks[0].Enabled, 1);
  // The type depends on the machine running the test, so any Windows drive type from removable (2)
  // to RAM disk (6) passes.
  EXPECT_GE(disks[0].DriveType, 2);
  EXPECT_LE(disks[0].DriveType, 6);
  EXPECT_GT(disks[0].TotalMB, 0u);
  WORD current = 0;
  m->CurrentDisk(&current);
  EXPECT_EQ(current, 4);
  EXPECT_TRUE(compat::DirectoryExists(scratch.Path + "disks/D"));
  EXPECT_EQ(m->Clean(), S_OK);
  m->Release();
}

TEST_F(DiskwardLibrary, AMappedFolderThatIsMissingIsADiskThatIsNotReady) {
  std::filesystem::create_directories(scratch.Path + "video");
  // Only the folder for E: exists. F: is mapped to one that was never created, yet it must still
  // be listed, as a fixed drive (3) of 0 MB.
  std::ofstream(scratch.Path + "drives.ini") << "[Drives]\nE=video\nF=unplugged\n";
  compat::ReloadDriveMap();
  ICoDiskManager* m = Started();
  ASSERT_NE(m, nullptr);
  const auto disks = Table(m);
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0].Drive, 5);
  EXPECT_GT(disks[0].TotalMB, 0u);
  EXPECT_EQ(disks[1].Drive, 6);
  EXPECT_EQ(disks[1].DriveType, 3);
  EXPECT_EQ(disks[1].TotalMB, 0u);
  EXPECT_FALSE(compat::DirectoryExists(scratch.Path + "unplugged")) << "a missing disk is never made";
  m->Clean();
  m->Release();
}

}  // namespace
