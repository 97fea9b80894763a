#pragma once
// Loading libraries by their Windows names. LoadLibrary("HXNet.dll") looks for
// libHXNet.so (the name without ".dll", any case) beside the program file
// (ProgramFolder; VISTAMON_HOME moves the data, never the libraries), then in
// folders added with AddLibraryFolder. A name given with a folder
// ("SDKs/WWA/WWANet.dll", relative to the program folder, or a whole path) is
// looked for there first when that folder lies in one of those, and is
// refused when it lies elsewhere or in the data home; so is a file found
// there that is a symbolic link into the data home. Entries are looked up
// by name.
#include <stdexcept>
#include <string>

namespace compat {

using HMODULE = void*;

HMODULE LoadLibrary(const std::string& windowsName);
void* GetProcAddress(HMODULE module, const char* name);
void FreeLibrary(HMODULE module);
void AddLibraryFolder(const std::string& folder);
// The file a Windows name maps to, or "" when no such file exists or its
// folder is refused.
std::string FindLibraryFile(const std::string& windowsName);

// Raised by a binding when a required entry is missing. The message is
// "Assertion failure (<unit>, line <n>)", naming the binding unit and line.
class EAssertionFailed : public std::runtime_error {
 public:
  EAssertionFailed(const std::string& unit, int line);
  const std::string& Unit() const { return unit_; }
  int Line() const { return line_; }

 private:
  std::string unit_;
  int line_;
};

// Looks entries up in a loaded module for one binding unit.
class Binder {
 public:
  Binder(HMODULE module, std::string unit) : module_(module), unit_(std::move(unit)) {}
  // Binds a required entry; raises EAssertionFailed(unit, line) when missing.
  template <typename Fn>
  void Required(Fn& slot, const char* name, int line) {
    void* p = GetProcAddress(module_, name);
    if (!p) throw EAssertionFailed(unit_, line);
    slot = reinterpret_cast<Fn>(p);
  }
  // Binds an optional entry; leaves nullptr when missing.
  template <typename Fn>
  void Optional(Fn& slot, const char* name) {
    slot = reinterpret_cast<Fn>(GetProcAddress(module_, name));
  }

 private:
  HMODULE module_;
  std::string unit_;
};

}  // namespace compat
