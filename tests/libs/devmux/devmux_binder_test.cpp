// The vendor library binder: the table of 24 libraries, loading from the
// vendor folder first, required and optional entries, and start-ups.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "compat/library.h"
#include "compat/paths.h"
#include "libs/devmux/lib/VendorSdk.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace devmux;

struct Counts {
  int startups = 0, cleanups = 0, excepts = 0, copy = 0;
};
Counts CountsOf(const TVendorLibrary& lib) {
  Counts c;
  auto fn = reinterpret_cast<int (*)(int*, int*, int*)>(
      compat::GetProcAddress(compat::LoadLibrary(lib.Spec().File), "FVNet_TestCounts"));
  if (fn) c.copy = fn(&c.startups, &c.cleanups, &c.excepts);
  return c;
}

TEST(VendorLibraryTable, MatchesTheLibraryTable) {
  // The numbers are totals per library: entries counts all it may bind, required those without
  // which binding fails. channelName is false both when GetChannelName is optional and when it is
  // absent.
  struct Row {
    const char* cls;
    const char* file;
    const char* folder;
    const char* prefix;
    std::size_t entries;
    std::size_t required;
    bool search;
    bool channelName;
  };
  const Row rows[] = {
      {"TDHNetDVR", "DHNET.DLL", "", "NVR_", 51, 39, true, false},
      {"THBNetDVR", "HBNet.dll", "", "HBDVR_", 55, 40, true, true},
      {"TLCNetDVR", "lanchNet.dll", "", "LAN_", 46, 40, true, true},
      {"THHNetDVR", "HHNet.dll", "", "HHDVR_", 50, 44, true, true},
      {"TTDNetIPC", "TDYNet.dll", "", "TDYNet_", 52, 40, true, true},
      {"THXNetDVR", "HXNet.dll", "", "HXIPC_", 47, 40, true, true},
      {"TJBNetDVS", "JBNet.dll", "", "JBDVS_", 46, 40, true, true},
      {"TWWANetDVR", "WWANet.dll", "SDKs/WWA/", "WWANet_", 46, 40, true, true},
      {"TGRTNetDVR", "GRTNet.dll", "", "GRTNet_", 50, 43, true, true},
      {"TTPSNetDVR", "TPSNet.dll", "", "TPSNet_", 46, 40, true, true},
      {"TXMNetDVR", "XMNET.DLL", "", "XMNet_", 55, 44, true, false},
      {"TIPNCNet", "IPNCNet.dll", "", "IPNCNet_", 46, 40, true, true},
      {"TDLKNetIPC", "DLKNet.dll", "SDKs/Dlink/", "DLKNet_", 46, 40, true, true},
      {"TTMCNetDVR", "TMCNet.dll", "", "TMCNet_", 46, 40, true, true},
      {"TQVNetIPC", "QVNet.dll", "", "QVIPC_", 46, 40, true, true},
      {"TGSNetDVR", "GSNet.dll", "", "GSNet_", 40, 40, false, true},
      {"TAntsNetDVR", "AntsNet.dll", "", "AntsNet_", 48, 42, true, true},
      {"TABNetDVR", "ABNet.dll", "SDKs/ABV/", "ABNet_", 46, 40, true, true},
      {"THWNetDVR", "HWNet.dll", "SDKs/HWV/", "HWNet_", 40, 40, false, true},
      {"TTANetDVR", "TANet.dll", "", "TANet_", 59, 43, true, true},
      {"TBSTNetDVR", "BSTNet.dll", "", "BSTNet_", 46, 40, true, true},
      {"TAPLNetDVR", "APLNet.dll", "", "APLNet_", 46, 40, true, true},
      {"THYNetDVR", "HYNet.dll", "", "HYNet_", 53, 39, true, false},
      {"TCSNetDVR", "CSNet.dll", "", "CSDVR_", 49, 43, true, true},
  };
  // The loop below looks libraries up by class name, so this count is what notices a table entry
  // that has no row here.
  ASSERT_EQ(VendorLibraries().size(), 24u);
  ASSERT_EQ(ContractEntries().size(), 66u);
  const auto& contract = ContractEntries();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cls);
    const TVendorLibrarySpec* spec = VendorLibraryOf(r.cls);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->File, r.file);
    EXPECT_EQ(spec->Folder, r.folder);
    EXPECT_EQ(spec->Prefix, r.prefix);
    EXPECT_EQ(spec->Entries.size(), r.entries);
    std::size_t required = 0;
    std::set<std::string> names;
    bool search = false, name = false;
    for (const auto& e : spec->Entries) {
      // A bool adds 0 or 1, so this counts the required entries.
      required += e.Required;
      names.insert(e.Name);
      EXPECT_NE(std::find(contract.begin(), contract.end(), e.Name), contract.end()) << e.Name;
      if (e.Name.rfind("Search", 0) == 0) {
        search = true;
        EXPECT_FALSE(e.Required) << "search entries are optional";
      }
      if (e.Name == "GetChannelName") name = e.Required;
    }
    EXPECT_EQ(required, r.required);
    EXPECT_EQ(search, r.search);
    EXPECT_EQ(name, r.channelName);
    // The entries up to SetTimer come in the contract's order.
    std::size_t last = 0;
    // Looks up each entry's place in the contract and expects the places not to go down. The first
    // entry past place 47 ends the check, so the order of the later ones is free.
    for (const auto& e : spec->Entries) {
      const std::size_t at = static_cast<std::size_t>(std::find(contract.begin(), contract.end(), e.Name) - contract.begin());
      if (at > 47) break;
      EXPECT_GE(at, last) << e.Name;
      last = at;
    }
    EXPECT_EQ(spec->Entries.front().Name, "Startup");
  }
}

// Every library of the table has its stand-in beside the program, found by
// its file name (the four with a vendor folder by their bare name), and it
// has every entry the table requires; the optional ones it lacks are the
// search entries of the two libraries without LAN search.
TEST(VendorLibraryTable, EveryStandInSatisfiesItsRow) {
  const std::set<std::string> withoutSearch = {"GSNet.dll", "HWNet.dll"};
  ASSERT_EQ(VendorLibraries().size(), 24u);
  for (const auto& spec : VendorLibraries()) {
    SCOPED_TRACE(spec.File);
    EXPECT_FALSE(compat::FindLibraryFile(spec.File).empty()) << "no stand-in beside the program";
    TVendorLibrary lib(spec);
    ASSERT_TRUE(lib.Bind()) << lib.LastFailure();
    for (const auto& e : spec.Entries) {
      const bool bound = lib.Entry(e.Name) != nullptr;
      const bool search = e.Name.rfind("Search", 0) == 0;
      // Apart from the search entries of those two libraries, each entry must be found, optional
      // or not.
      EXPECT_EQ(bound, !(search && withoutSearch.count(spec.File))) << spec.Prefix << e.Name;
    }
  }
}

// gtest builds a new fixture for each test, so each starts with an empty program folder and an
// unchanged spec.
class VendorBinder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home.Path + "SDKs/FV");
    spec = *VendorLibraryOf("TLCNetDVR");
    spec.ClassName = "TFVNetDVR";
    spec.Unit = "lib\\FVDVRsdk";
    spec.File = "FVNet.dll";
    spec.Prefix = "FVNet_";
  }
  // The target is named as the loader looks for it on this platform: FVNet.dll is found as
  // libFVNet.so.
  void Put(const char* file, const std::string& where) {
    std::filesystem::copy_file(file, home.Path + where, std::filesystem::copy_options::overwrite_existing);
  }

  BareProgramFolder home;
  TVendorLibrarySpec spec;
};

// Both places hold a file of the same name, and only the copy number, 1 or 2, tells which was
// taken.
TEST_F(VendorBinder, TheVendorFolderComesFirst) {
  Put(FakeVendorOne_FILE, "libFVNet.so");
  Put(FakeVendorTwo_FILE, "SDKs/FV/libFVNet.so");
  spec.Folder = "SDKs/FV/";
  {
    TVendorLibrary lib(spec);
    ASSERT_TRUE(lib.Bind());
    auto fn = lib.Get<int (*)()>("GetSDKVersion");
    ASSERT_NE(fn, nullptr);
    int s, c, e;
    auto counts = reinterpret_cast<int (*)(int*, int*, int*)>(
        compat::GetProcAddress(compat::LoadLibrary(home.Path + "SDKs/FV/FVNet.dll"), "FVNet_TestCounts"));
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts(&s, &c, &e), 2);
    EXPECT_TRUE(lib.Start(nullptr));
    // The comma runs the count again before s is compared; the value from the earlier call was
    // taken before the start.
    EXPECT_EQ((counts(&s, &c, &e), s), 1) << "the folder's copy was started";
  }
  // Without the folder's copy, the plain name is loaded.
  std::filesystem::remove(home.Path + "SDKs/FV/libFVNet.so");
  TVendorLibrary lib(spec);
  ASSERT_TRUE(lib.Bind());
  ASSERT_TRUE(lib.Start(nullptr));
  EXPECT_EQ(CountsOf(lib).copy, 1);
  // The two copies are separate libraries with separate counters, so the start above does not show
  // here.
  EXPECT_EQ(CountsOf(lib).startups, 1);
}

TEST_F(VendorBinder, TwoStartsLoadOnceAndStartTwice) {
  Put(FakeVendorOne_FILE, "libFVNet.so");
  TVendorLibrary lib(spec);
  EXPECT_EQ(lib.Entry("Login"), nullptr) << "nothing bound before the first start";
  ASSERT_TRUE(lib.Start(nullptr));
  ASSERT_TRUE(lib.Start(nullptr));
  // The second start reuses the bound entries but still calls the start-up and registers the
  // window again, hence one load and two of each below.
  EXPECT_EQ(lib.Loads(), 1);
  Counts c = CountsOf(lib);
  EXPECT_EQ(c.startups, 2);
  EXPECT_EQ(c.excepts, 2);
  lib.Stop();
  EXPECT_EQ(CountsOf(lib).cleanups, 1);
  // A clean-up keeps the library bound: the next start needs no new look-up.
  ASSERT_TRUE(lib.Start(nullptr));
  EXPECT_EQ(lib.Loads(), 1);
  EXPECT_TRUE(lib.Loaded());
  EXPECT_NE(lib.Entry("SearchInit"), nullptr);
}

TEST_F(VendorBinder, MissingSearchEntriesStillBind) {
  Put(FakeVendorBare_FILE, "libFVBare.so");
  spec.File = "FVBare.dll";
  TVendorLibrary lib(spec);
  ASSERT_TRUE(lib.Bind()) << lib.LastFailure();
  EXPECT_NE(lib.Entry("Login"), nullptr);
  for (const char* name : {"SearchInit", "SearchOpen", "SearchGetIPData", "SearchClose"})
    EXPECT_EQ(lib.Entry(name), nullptr) << name;
}

TEST_F(VendorBinder, AMissingRequiredEntryOrFileBindsNothing) {
  spec.File = "FVBroken.dll";
  TVendorLibrary lib(spec);
  EXPECT_FALSE(lib.Bind()) << "no file";
  // A file that is not found does not count as a load.
  EXPECT_EQ(lib.Loads(), 0);
  Put(FakeVendorBroken_FILE, "libFVBroken.so");
  EXPECT_FALSE(lib.Start(nullptr));
  EXPECT_FALSE(lib.Loaded());
  EXPECT_EQ(lib.Entry("Startup"), nullptr);
  EXPECT_EQ(lib.LastFailure(), "Assertion failure (lib\\FVDVRsdk, line 15)") << "Login is the 15th look-up";
  // The next start tries again.
  EXPECT_FALSE(lib.Start(nullptr));
  // A failed binding is not kept, so both starts loaded the file; the Bind without a file added
  // nothing.
  EXPECT_EQ(lib.Loads(), 2);
  // Starts at -1, so that the 0 expected below can only come from the library.
  int s = -1, c, e;
  auto counts = reinterpret_cast<int (*)(int*, int*, int*)>(
      compat::GetProcAddress(compat::LoadLibrary("FVBroken.dll"), "FVNet_TestCounts"));
  ASSERT_NE(counts, nullptr);
  counts(&s, &c, &e);
  EXPECT_EQ(s, 0) << "a library that did not bind is never started";
}

}  // namespace
