#include "compat/library.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "compat/debuglog.h"
#include "compat/paths.h"
#include "compat/strutil.h"

namespace compat {

namespace {

std::mutex& FoldersMutex() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& Folders() {
  static std::vector<std::string> folders;
  return folders;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), tail);
}

bool IsSharedObjectName(const std::string& name) {
  return EndsWithNoCase(name, ".so") || name.find(".so.") != std::string::npos;
}

// "HXNet.dll" and "HXNet" -> "libHXNet.so"; a ".so" name stays as it is.
std::string SharedObjectName(const std::string& fileName) {
  if (IsSharedObjectName(fileName)) return fileName;
  std::string base = fileName;
  if (EndsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
  return "lib" + base + ".so";
}

}  // namespace

void AddLibraryFolder(const std::string& folder) {
  if (folder.empty()) return;
  const std::string f = IncludeTrailingSlash(folder);
  std::lock_guard g(FoldersMutex());
  for (const auto& known : Folders())
    if (known == f) return;
  Folders().push_back(f);
}

namespace {

// The folder with symbolic links and ".." resolved, with a trailing "/";
// "" when it cannot be told.
std::string RealFolder(const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
  return ec || real.empty() ? std::string() : IncludeTrailingSlash(real.string());
}

bool LiesIn(const std::string& folder, const std::string& root) {
  return !root.empty() && folder.compare(0, root.size(), root) == 0;
}

// The folders libraries are looked for in, in order: the program folder
// and the folders added for bindings.
std::vector<std::string> LibraryFolders() {
  std::vector<std::string> folders;
  folders.push_back(ProgramFolder());
  std::lock_guard g(FoldersMutex());
  folders.insert(folders.end(), Folders().begin(), Folders().end());
  return folders;
}

// Whether a folder named with a library lies in one of the library folders
// (a binding's vendor folder below the program's) and not in the data home:
// what the user's home holds is data, never code the program runs, even
// where that home lies below the program folder.
bool MayHoldLibraries(const std::string& folder, const std::vector<std::string>& libraryFolders) {
  const std::string real = RealFolder(folder);
  if (real.empty()) return false;
  const std::string home = RealFolder(AppPath());
  for (const auto& libraryFolder : libraryFolders) {
    const std::string root = RealFolder(libraryFolder);
    if (!LiesIn(real, root)) continue;
    if (home != root && LiesIn(home, root) && LiesIn(real, home)) continue;
    return true;
  }
  return false;
}

// Whether the library file found beside the program is a symbolic link
// that leads into the data home, which holds no code the program runs.
bool LeadsIntoDataHome(const std::string& path, const std::vector<std::string>& libraryFolders) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);
  if (ec) return true;
  const std::string real = IncludeTrailingSlash(file.parent_path().string());
  const std::string home = RealFolder(AppPath());
  if (home.empty()) return false;
  return LiesIn(real, home) && !MayHoldLibraries(real, libraryFolders);
}

// The file a Windows name maps to; "" with refused set when the name or the
// file it finds leads where no library may come from.
std::string FindLibrary(const std::string& windowsName, bool& refused) {
  refused = false;
  const std::string stored = ReplaceSeparators(windowsName);
  const std::string name = ExtractFileName(stored);
  if (name.empty()) return {};
  const std::string file = SharedObjectName(name);
  std::vector<std::string> folders = LibraryFolders();
  // A name given with its folder (a relative one lies below the program
  // folder) is looked for there first; a folder elsewhere, the data home
  // above all, is refused whole.
  if (const std::string dir = ExtractFilePath(stored); !dir.empty()) {
    const std::string folder = dir[0] == '/' ? dir : IncludeTrailingSlash(ProgramFolder()) + dir;
    if (!MayHoldLibraries(folder, folders)) {
      OutputDebugString("LoadLibrary: refused, not beside the program: " + windowsName);
      refused = true;
      return {};
    }
    folders.insert(folders.begin(), folder);
  }
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    const std::string path = FindFileNoCase(folder, file);
    if (!FileExists(path)) continue;
    // A link beside the program may lead anywhere: into the home is refused
    // as the home's own files are.
    if (LeadsIntoDataHome(path, folders)) {
      OutputDebugString("LoadLibrary: refused, a link into the data home: " + path);
      refused = true;
      return {};
    }
    return path;
  }
  return {};
}

}  // namespace

std::string FindLibraryFile(const std::string& windowsName) {
  bool refused = false;
  return FindLibrary(windowsName, refused);
}

HMODULE LoadLibrary(const std::string& windowsName) {
  bool refused = false;
  std::string path = FindLibrary(windowsName, refused);
  // A plain ".so" name that is not beside the program may be a system
  // library; one refused there is not looked for again by the system's
  // search, which may look beside the program too.
  if (path.empty() && !refused && IsSharedObjectName(windowsName) && windowsName.find('/') == std::string::npos)
    path = windowsName;
  if (path.empty()) {
    OutputDebugString("LoadLibrary: no library file for " + windowsName);
    return nullptr;
  }
  HMODULE module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* err = ::dlerror();
    OutputDebugString("LoadLibrary: " + std::string(err ? err : path));
  }
  return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
  if (!module || !name) return nullptr;
  return ::dlsym(module, name);
}

void FreeLibrary(HMODULE module) {
  if (module) ::dlclose(module);
}

EAssertionFailed::EAssertionFailed(const std::string& unit, int line)
    : std::runtime_error("Assertion failure (" + unit + ", line " + std::to_string(line) + ")"),
      unit_(unit),
      line_(line) {}

}  // namespace compat
