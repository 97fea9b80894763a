#pragma once
// A device library bound by name at run time (HXNet.dll, IotcNet): loaded and
// looked up once, in its binding's order. A required entry that is missing
// raises the assertion report naming the binding unit and leaves the library
// unbound, so that the next Bind tries again; Free unmaps it (program end).
#include <atomic>
#include <mutex>
#include <string>

#include "compat/debuglog.h"
#include "compat/library.h"

// Looks a library's entries up by its prefix and the operation.
class TPrefixBinder {
 public:
  TPrefixBinder(compat::HMODULE module, const std::string& unit, std::string prefix)
      : binder_(module, unit), prefix_(std::move(prefix)) {}
  template <typename Fn>
  void Required(Fn& slot, const char* op, int line) {
    binder_.Required(slot, (prefix_ + op).c_str(), line);
  }
  template <typename Fn>
  void Optional(Fn& slot, const char* op) {
    binder_.Optional(slot, (prefix_ + op).c_str());
  }

 private:
  compat::Binder binder_;
  std::string prefix_;
};

template <class Api>
class TNetLibrary {
 public:
  using LookUpAll = void (*)(TPrefixBinder& binder, Api& api);
  TNetLibrary(std::string unit, std::string prefix, LookUpAll lookUpAll)
      : unit_(std::move(unit)), prefix_(std::move(prefix)), lookUpAll_(lookUpAll) {}

  bool Bind(const std::string& fileName) {
    std::lock_guard g(lock_);
    if (loaded_) return true;
    compat::HMODULE module = compat::LoadLibrary(fileName);
    if (!module) return false;
    Api found;
    try {
      TPrefixBinder binder(module, unit_, prefix_);
      lookUpAll_(binder, found);
    } catch (...) {
      compat::FreeLibrary(module);
      throw;
    }
    api_ = found;
    module_ = module;
    loaded_ = true;
    return true;
  }
  bool Bound() const { return loaded_; }
  // Every pointer is null while the library is not bound.
  const Api& Entries() const { return api_; }
  void Free() {
    std::lock_guard g(lock_);
    if (!loaded_) return;
    loaded_ = false;
    api_ = Api{};
    compat::FreeLibrary(module_);
    module_ = nullptr;
  }

 private:
  const std::string unit_;
  const std::string prefix_;
  const LookUpAll lookUpAll_;
  std::mutex lock_;
  std::atomic<bool> loaded_{false};
  compat::HMODULE module_ = nullptr;
  Api api_;
};

// Binds a device library as its adapter class starts. A required entry that
// is missing is reported (the binding's assertion text, on the debug output)
// and the library counts as unavailable: start-up goes on without it.
template <typename BindFn>
bool BindAtClassStart(BindFn bind) {
  try {
    return bind();
  } catch (const compat::EAssertionFailed& e) {
    compat::OutputDebugString(e.what());
    return false;
  }
}
