/*
 * Binds vendor libraries by name from a table whose rows give the class, file, prefix and entry
 * list. VendorLibraryFor makes one TVendorLibrary for a class on first request and keeps it; Start
 * then loads the file, resolves the entries in row order, passes on the notify window and calls
 * Startup. Entry answers from a pointer table that runs parallel to the row's entries, and gives
 * nullptr until Bind has succeeded. The only lock guards the map of libraries, so binding and use
 * of one library are for the callers to order.
 */
#include "libs/devmux/lib/VendorSdk.h"

#include <map>
#include <mutex>
#include <memory>
#include <utility>

#include "compat/debuglog.h"
#include "compat/library.h"
#include "compat/paths.h"

namespace devmux {

namespace {

constexpr UINT kExceptionMessage = 2524;

// The calling contract's entries in their fixed look-up order, numbered
// from 1 as the rows below pick them.
const std::vector<std::string> kContract = {
    "Startup", "Cleanup", "GetLastError", "GetSDKVersion",                                        // 1-4
    "FindClose", "FindGetData", "FilePlayStop", "FindFile", "FilePlay", "FilePlaySeek",          // 5-10
    "FilePlayGetTotalFrame", "FilePlayGetTotalTime",                                             // 11-12
    "FilePlayControl", "FilePlayCapturePicture", "FilePlayByTime", "GetFileByTime",              // 13-16
    "GetFileDownloadPos", "StopDownload",                                                        // 17-18
    "PTZControl", "PTZControlEx", "PTZStopControl", "PTZStopControlEx",                          // 19-22
    "Login", "Logout", "OpenChannel", "CloseChannel", "SetDataCallback", "SetVolume",            // 23-28
    "MakeIFrame", "GetChannelCount", "CaptureImage", "OpenSound", "CloseSound",                  // 29-33
    "SetupRecord", "QueryRecord", "VoiceComStart", "VoiceComStop", "SetVoiceComVolume",          // 34-38
    "SetVoiceComData", "SetDVRConfig", "GetDVRConfig", "GetChannelName", "StartAlarm",           // 39-43
    "SetAlarmCallback", "StopAlarm", "SetExceptMessage", "DeviceControl", "SetTimer",            // 44-48
    "DecoderOpen", "DecoderClose", "DecoderInputData", "DecoderSetConfig", "DecoderCleanup",     // 49-53
    "DecoderLogout", "DecoderLogin", "DecoderStartup",                                           // 54-56
    "SearchSetIPData", "SearchInit", "SearchDeInit", "SearchOpen", "SearchClose",                // 57-61
    "SearchGetIPData",                                                                           // 62
    "TransparentChannelOpen", "TransparentChannelWrite", "TransparentChannelClose",              // 63-65
    "SetVideoParam"};                                                                            // 66

using Entries = std::vector<TEntryName>;

// Both ends are included and must lie within 1 to 66; the - 1 turns the contract's numbering into
// an index. When from is above to the entries come out in falling order: 65 to 63 gives
// TransparentChannelClose, TransparentChannelWrite, TransparentChannelOpen.
Entries Pick(int from, int to, bool required) {
  Entries out;
  if (from <= to)
    for (int n = from; n <= to; ++n) out.push_back({kContract[static_cast<std::size_t>(n - 1)], required});
  else
    for (int n = from; n >= to; --n) out.push_back({kContract[static_cast<std::size_t>(n - 1)], required});
  return out;
}
Entries R(int from, int to) { return Pick(from, to, true); }
Entries R(int n) { return Pick(n, n, true); }
Entries O(int from, int to) { return Pick(from, to, false); }
Entries O(int n) { return Pick(n, n, false); }

// Keeps the order and any duplicates. The order matters because Bind looks entries up in it and
// reports a missing one by its place; for a duplicate, Entry answers with the first.
Entries operator+(Entries a, const Entries& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The common required set: 1-12, 19, 21, 23-48 (with GetChannelName).
Entries Common() { return R(1, 12) + R(19) + R(21) + R(23, 48); }
// Optional throughout, so a library without LAN search still binds and the search helpers answer
// -1.
Entries Search() { return O(57, 62); }

std::vector<TVendorLibrarySpec> BuildTable() {
  auto row = [](std::string cls, std::vector<int> ids, std::string unit, std::string file, std::string folder,
                std::string prefix, Entries entries) {
    return TVendorLibrarySpec{std::move(cls), std::move(ids), "lib\\" + unit, std::move(file),
                              std::move(folder), std::move(prefix), std::move(entries)};
  };
  // An entry left out of a row is never looked up, so Get answers nullptr for it even if the file
  // exports it. TDHNetDVR, for example, skips number 42, GetChannelName. Mark an entry required
  // only if the class is useless without it, since one missing required entry rejects the whole
  // library.
  return {
      row("TDHNetDVR", {1}, "DHDVRsdk", "DHNET.DLL", "", "NVR_",
          R(1, 12) + O(13, 18) + R(19) + R(21) + R(23, 41) + R(43, 48) + Search()),
      row("THBNetDVR", {2}, "HBDVRsdk", "HBNet.dll", "", "HBDVR_",
          Common() + O(49, 53) + O(53) + O(54, 56) + Search()),
      row("TLCNetDVR", {3, 8, 9}, "LCDVRsdk", "lanchNet.dll", "", "LAN_", Common() + Search()),
      row("THHNetDVR", {4}, "HHDVRsdk", "HHNet.dll", "", "HHDVR_", Common() + R(49, 52) + Search()),
      row("TTDNetIPC", {7}, "TDDVRsdk", "TDYNet.dll", "", "TDYNet_",
          R(1, 12) + O(13, 18) + R(19) + R(21) + R(23, 48) + Search()),
      row("THXNetDVR", {10, 15}, "HXDVRsdk", "HXNet.dll", "", "HXIPC_", Common() + Search() + O(66)),
      row("TJBNetDVS", {11, 29}, "JBDVRsdk", "JBNet.dll", "", "JBDVS_", Common() + Search()),
      row("TWWANetDVR", {13}, "WWADVRsdk", "WWANet.dll", "SDKs/WWA/", "WWANet_", Common() + Search()),
      row("TGRTNetDVR", {14}, "GRTDVRsdk", "GRTNet.dll", "", "GRTNet_", Common() + R(49, 51) + O(52) + Search()),
      row("TTPSNetDVR", {16}, "TPSDVRsdk", "TPSNet.dll", "", "TPSNet_", Common() + Search()),
      row("TXMNetDVR", {18}, "XMDVRsdk", "XMNET.DLL", "", "XMNet_",
          R(1, 12) + R(19) + O(20) + R(21) + O(22) + R(23, 41) + O(42) + R(43, 48) + R(49, 51) + O(52) + R(53) +
              R(56) + Search() + O(66)),
      row("TIPNCNet", {19}, "IPNCDVRsdk", "IPNCNet.dll", "", "IPNCNet_", Common() + Search()),
      row("TDLKNetIPC", {20}, "DLKDVRsdk", "DLKNet.dll", "SDKs/Dlink/", "DLKNet_", Common() + Search()),
      row("TTMCNetDVR", {21}, "TMCDVRsdk", "TMCNet.dll", "", "TMCNet_", Common() + Search()),
      row("TQVNetIPC", {22}, "QVDVRsdk", "QVNet.dll", "", "QVIPC_", Common() + Search()),
      row("TGSNetDVR", {23}, "GSDVRsdk", "GSNet.dll", "", "GSNet_", Common()),
      row("TAntsNetDVR", {25}, "AntsDVRsdk", "AntsNet.dll", "", "AntsNet_",
          R(1, 14) + R(19) + R(21) + R(23, 48) + Search()),
      row("TABNetDVR", {26}, "ABDVRsdk", "ABNet.dll", "SDKs/ABV/", "ABNet_", Common() + Search()),
      row("THWNetDVR", {27}, "HWDVRsdk", "HWNet.dll", "SDKs/HWV/", "HWNet_", Common()),
      row("TTANetDVR", {28}, "TADVRsdk", "TANet.dll", "", "TANet_",
          R(1, 15) + O(16, 18) + R(19) + R(21) + R(23, 48) + Search() + O(49, 52) + O(65, 63)),
      row("TBSTNetDVR", {30}, "BSTDVRsdk", "BSTNet.dll", "", "BSTNet_", Common() + Search()),
      row("TAPLNetDVR", {31}, "APLDVRsdk", "APLNet.dll", "", "APLNet_", Common() + Search()),
      row("THYNetDVR", {34}, "HYDVRsdk", "HYNet.dll", "", "HYNet_",
          R(1, 12) + O(13, 18) + R(19) + O(20) + R(21) + O(22) + R(23, 41) + R(43, 48) + Search()),
      row("TCSNetDVR", {35}, "CSDVRsdk", "CSNet.dll", "", "CSDVR_", Common() + R(49, 51) + Search()),
  };
}

}  // namespace

const std::vector<std::string>& ContractEntries() { return kContract; }

const std::vector<TVendorLibrarySpec>& VendorLibraries() {
  // Built on the first call, once even when threads meet here. The rows copy their names from
  // kContract, which must be constructed by then.
  static const std::vector<TVendorLibrarySpec> table = BuildTable();
  return table;
}

const TVendorLibrarySpec* VendorLibraryOf(const std::string& className) {
  // The match is exact, including case. The pointer leads into the static table and stays valid as
  // long as that does.
  for (const auto& spec : VendorLibraries())
    if (spec.ClassName == className) return &spec;
  return nullptr;
}

TVendorLibrary::TVendorLibrary(TVendorLibrarySpec spec) : spec_(std::move(spec)) {}

// Frees the file without calling Cleanup; that is Stop's part and has to come earlier.
TVendorLibrary::~TVendorLibrary() { Unload(); }

void* TVendorLibrary::Load() {
  // A library with a vendor folder is looked for there first, below the
  // program's folder; then by its plain name.
  if (!spec_.Folder.empty()) {
    // Folder brings its own trailing slash, so the file name can be joined directly: SDKs/WWA/ and
    // WWANet.dll make SDKs/WWA/WWANet.dll below the program's folder.
    const std::string folder = compat::IncludeTrailingSlash(compat::ProgramFolder()) + spec_.Folder;
    if (void* m = compat::LoadLibrary(folder + spec_.File)) return m;
  }
  return compat::LoadLibrary(spec_.File);
}

void TVendorLibrary::Unload() {
  if (module_ != nullptr) compat::FreeLibrary(module_);
  module_ = nullptr;
  loaded_ = false;
  // The pointers lead into the freed module, so they go with it. Any pointer a caller kept from
  // Get is invalid from here on too. With nothing loaded the whole call changes nothing.
  table_.clear();
}

bool TVendorLibrary::Bind() {
  // Later start-ups of the class end here and keep the module and pointers they have.
  if (loaded_) return true;
  module_ = Load();
  if (module_ == nullptr) return false;
  // Counted before the entries are checked, so a file that is loaded and then rejected counts as
  // well.
  ++loads_;
  // One slot for each entry of the row, at the same index; Entry relies on this.
  table_.assign(spec_.Entries.size(), nullptr);
  for (std::size_t i = 0; i < spec_.Entries.size(); ++i) {
    const TEntryName& e = spec_.Entries[i];
    // The exported name is the prefix and the contract name together, such as TANet_Login. An
    // optional entry that is not found stays null in its slot, and callers must test for it.
    table_[i] = compat::GetProcAddress(module_, (spec_.Prefix + e.Name).c_str());
    if (table_[i] == nullptr && e.Required) {
      // A library without a required entry is not used at all: it is freed
      // again, and the next start-up tries anew.
      failure_ = compat::EAssertionFailed(spec_.Unit, static_cast<int>(i + 1)).what();
      // The number in the report is the place in the row, not the contract number. TTANetDVR's row
      // leaves out 20 and 22, so a missing Login, number 23 of the contract, is reported as 21.
      compat::OutputDebugString(failure_ + ": " + spec_.Prefix + e.Name);
      // Unload does not touch failure_, so LastFailure can still tell why the binding failed.
      Unload();
      return false;
    }
  }
  failure_.clear();
  // Set last, because Entry answers nullptr while it is false: no caller gets an entry from a
  // half-filled table.
  loaded_ = true;
  return true;
}

bool TVendorLibrary::Start(HWND window) {
  if (!Bind()) return false;
  // Comes before Startup, so that a notice raised while the library starts already has a window to
  // go to.
  if (auto setExcept = Get<void (*)(HWND, UINT)>("SetExceptMessage")) setExcept(window, kExceptionMessage);
  // The answer is not looked at: true from Start means bound, not that Startup succeeded. On a
  // repeated Start the binding is kept, but both calls are made again.
  if (auto startup = Get<BOOL (*)(LONG, LONG)>("Startup")) startup(0, 0);
  return true;
}

void TVendorLibrary::Stop() {
  if (!loaded_) return;
  // The module and its pointers stay, so Entry still answers after a stop and the next Start need
  // not load the file again.
  if (auto cleanup = Get<BOOL (*)()>("Cleanup")) cleanup();
}

void* TVendorLibrary::Entry(const std::string& name) const {
  if (!loaded_) return nullptr;
  for (std::size_t i = 0; i < spec_.Entries.size(); ++i)
    if (spec_.Entries[i].Name == name) return table_[i];
  // Reached for a name the row does not list. A listed optional entry the file lacks gives nullptr
  // as well, so callers cannot tell the two apart.
  return nullptr;
}

TVendorLibrary* VendorLibraryFor(const std::string& className) {
  // Freed with the probe library, which frees every library bound.
  static std::map<std::string, std::unique_ptr<TVendorLibrary>> libraries;
  static std::mutex lock;
  // Covers the search and the insertion together, so two threads asking for a new class get the
  // same object.
  std::lock_guard<std::mutex> g(lock);
  auto it = libraries.find(className);
  if (it != libraries.end()) return it->second.get();
  const TVendorLibrarySpec* spec = VendorLibraryOf(className);
  if (spec == nullptr) return nullptr;
  // The object gets its own copy of the row, and no file is loaded yet. Entries are not removed
  // from the map, so callers may keep the pointer, as TVendorNetDVR does, until the statics are
  // destroyed.
  return libraries.emplace(className, std::make_unique<TVendorLibrary>(*spec)).first->second.get();
}

}  // namespace devmux
