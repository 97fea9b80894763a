#pragma once
// The binding of the vendor adapter libraries of one calling contract: every
// library is bound by the same code, driven by its row of the library table
// (file, vendor folder, prefix, entries in look-up order with required and
// optional ones). A class's start-up binds its library once, then starts it;
// its clean-up stops it. The library file stays loaded until the probe
// library is unloaded.
#include <cstdint>
#include <string>
#include <vector>

#include "compat/wintypes.h"

namespace devmux {

struct TEntryName {
  std::string Name;  // without the prefix
  bool Required;
};

struct TVendorLibrarySpec {
  std::string ClassName;  // the adapter class, "TDHNetDVR"
  std::vector<int> VendorIds;
  std::string Unit;    // the binding unit, named in the assertion report
  std::string File;    // "DHNET.DLL"
  std::string Folder;  // "SDKs/WWA/" below the program's folder, tried first; "" for none
  std::string Prefix;  // "NVR_"
  std::vector<TEntryName> Entries;  // in look-up order
};

// The 24 libraries of the table.
const std::vector<TVendorLibrarySpec>& VendorLibraries();
const TVendorLibrarySpec* VendorLibraryOf(const std::string& className);
// The full entry list of the calling contract in its fixed order (66 names).
const std::vector<std::string>& ContractEntries();

class TVendorLibrary {
 public:
  explicit TVendorLibrary(TVendorLibrarySpec spec);
  ~TVendorLibrary();  // frees the library when it is loaded
  TVendorLibrary(const TVendorLibrary&) = delete;
  TVendorLibrary& operator=(const TVendorLibrary&) = delete;

  // Loads and binds the library once. The loaded flag is set only when every
  // required entry was found; a missing one unloads the library again (the
  // next Bind tries anew) and answers false, as does a missing file.
  bool Bind();
  // The class start-up: Bind, then SetExceptMessage(window, 2524) and
  // Startup(0, 0). False when the library could not be bound.
  bool Start(HWND window);
  // The class clean-up: Cleanup() when the library is bound.
  void Stop();

  bool Loaded() const { return loaded_; }
  // The bound entry by its name without prefix; nullptr when not bound.
  void* Entry(const std::string& name) const;
  template <class Fn>
  Fn Get(const std::string& name) const {
    return reinterpret_cast<Fn>(Entry(name));
  }
  // How often the file was loaded, for tests.
  int Loads() const { return loads_; }
  // The report of the last failed binding ("Assertion failure (unit, line n)"), or "".
  const std::string& LastFailure() const { return failure_; }
  const TVendorLibrarySpec& Spec() const { return spec_; }

 private:
  void* Load();
  void Unload();

  TVendorLibrarySpec spec_;
  void* module_ = nullptr;
  bool loaded_ = false;
  std::vector<void*> table_;
  int loads_ = 0;
  std::string failure_;
};

// The process-wide binding of a class's library (one per library of the
// table), or nullptr for a class the table does not name.
TVendorLibrary* VendorLibraryFor(const std::string& className);

}  // namespace devmux
