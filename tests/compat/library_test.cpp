#include "compat/library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compat/paths.h"
#include "tests/support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using AnswerFn = int (*)();

struct AppFolder {
  AppFolder() { compat::SetAppPath(""); }
  ~AppFolder() { compat::SetAppPath(""); }
};

TEST(Library, LoadsByWindowsNameInAnyCase) {
  AppFolder app;
  // The test library was built beside this program as libHxTestLib.so.
  ASSERT_EQ(compat::FindLibraryFile("hxtestlib.DLL"), TESTLIB_FILE);
  compat::HMODULE lib = compat::LoadLibrary("HXTESTLIB.dll");
  ASSERT_NE(lib, nullptr);
  auto answer = reinterpret_cast<AnswerFn>(compat::GetProcAddress(lib, "HxTest_Answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(compat::GetProcAddress(lib, "HxTest_Missing"), nullptr);
  compat::FreeLibrary(lib);

  EXPECT_NE(compat::LoadLibrary("libHxTestLib.so"), nullptr);  // a .so name as it is
  EXPECT_EQ(compat::FindLibraryFile("NoSuchLib.dll"), "");
  EXPECT_EQ(compat::LoadLibrary("NoSuchLib.dll"), nullptr);
  EXPECT_EQ(compat::GetProcAddress(nullptr, "HxTest_Answer"), nullptr);
}

TEST(Library, LooksInAddedFolders) {
  TempFolder temp;
  const fs::path dir = temp.Dir;
  fs::create_directories(dir / "app");
  fs::create_directories(dir / "plugins");
  fs::copy_file(TESTLIB_FILE, dir / "plugins" / "libPluginLib.so", fs::copy_options::overwrite_existing);
  compat::SetAppPath((dir / "app").string());
  EXPECT_EQ(compat::FindLibraryFile("PluginLib.dll"), "");
  compat::AddLibraryFolder((dir / "plugins").string());
  EXPECT_EQ(compat::FindLibraryFile("pluginlib.dll"), (dir / "plugins" / "libPluginLib.so").string());
  compat::HMODULE lib = compat::LoadLibrary("PluginLib");
  EXPECT_NE(lib, nullptr);
  compat::FreeLibrary(lib);
  compat::SetAppPath("");
}

TEST(Library, LiesBesideTheProgramWhateverTheDataHomeSays) {
  AppFolder app;
  TempFolder home;
  // A library in the data home is data like any other file: never loaded.
  fs::copy_file(TESTLIB_FILE, fs::path(home.Dir) / "libHomeLib.so");
  ASSERT_EQ(setenv("VISTAMON_HOME", home.Dir.c_str(), 1), 0);
  EXPECT_EQ(compat::AppPath(), home.Dir + "/");
  EXPECT_EQ(compat::ProgramFolder(), fs::path(TESTLIB_FILE).parent_path().string() + "/");
  EXPECT_EQ(compat::FindLibraryFile("HxTestLib.dll"), TESTLIB_FILE);
  compat::HMODULE lib = compat::LoadLibrary("HxTestLib.dll");
  EXPECT_NE(lib, nullptr);
  compat::FreeLibrary(lib);
  EXPECT_EQ(compat::FindLibraryFile("HomeLib.dll"), "");
  unsetenv("VISTAMON_HOME");

  // A test may stand another folder in for the program's.
  compat::SetProgramFolder(home.Dir);
  EXPECT_EQ(compat::FindLibraryFile("HomeLib.dll"), home.Dir + "/libHomeLib.so");
  EXPECT_EQ(compat::FindLibraryFile("HxTestLib.dll"), "");
  compat::SetProgramFolder("");
  EXPECT_EQ(compat::FindLibraryFile("HxTestLib.dll"), TESTLIB_FILE);
}

// A library the data home holds is never loaded, whatever way it is named:
// by its bare name, by a path into the home (the one beside the program
// missing), or by a folder that climbs out of the program folder; a folder
// the program keeps for a binding below its own is looked in first.
TEST(Library, ANamedFolderIsLookedInOnlyBesideTheProgramNeverInTheDataHome) {
  AppFolder app;
  TempFolder program;
  TempFolder home;
  const fs::path bin = program.Dir;
  fs::create_directories(bin / "SDKs" / "FV");
  fs::copy_file(TESTLIB_FILE, bin / "SDKs" / "FV" / "libVendorLib.so");
  fs::copy_file(TESTLIB_FILE, fs::path(home.Dir) / "libHomeLib.so");
  compat::SetProgramFolder(program.Dir);
  ASSERT_EQ(setenv("VISTAMON_HOME", home.Dir.c_str(), 1), 0);
  // The data home below the program folder is data all the same.
  const fs::path inner = bin / "home";
  fs::create_directories(inner);
  fs::copy_file(TESTLIB_FILE, inner / "libInnerLib.so");
  struct Case {
    std::string name;
    std::string found;
  };
  const Case cases[] = {
      {"HomeLib.dll", ""},
      {compat::AppPath() + "HomeLib.dll", ""},
      {home.Dir + "/libHomeLib.so", ""},
      {"SDKs/FV/../../../" + fs::path(home.Dir).filename().string() + "/HomeLib.dll", ""},
      {"SDKs\\FV\\VendorLib.dll", (bin / "SDKs" / "FV" / "libVendorLib.so").string()},
      {(bin / "SDKs" / "FV").string() + "/VENDORLIB.dll", (bin / "SDKs" / "FV" / "libVendorLib.so").string()},
      {"VendorLib.dll", ""},
      {"home/InnerLib.dll", (inner / "libInnerLib.so").string()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compat::FindLibraryFile(c.name), c.found) << c.name;
    compat::HMODULE lib = compat::LoadLibrary(c.name);
    EXPECT_EQ(lib != nullptr, !c.found.empty()) << c.name;
    compat::FreeLibrary(lib);
  }
  ASSERT_EQ(setenv("VISTAMON_HOME", inner.c_str(), 1), 0);
  EXPECT_EQ(compat::FindLibraryFile("home/InnerLib.dll"), "") << "a home below the program folder";
  EXPECT_EQ(compat::FindLibraryFile(compat::AppPath() + "InnerLib.dll"), "");
  EXPECT_EQ(dlopen((fs::path(home.Dir) / "libHomeLib.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the home's library was loaded";
  unsetenv("VISTAMON_HOME");
  compat::SetProgramFolder("");
}

// A name that reaches the data home through a symbolic link beside the
// program (a link to a library, or to a folder, planted there or in a
// binding's folder) is refused as the home itself is; a link that stays
// beside the program (a versioned name) or leads to a library elsewhere is
// followed as before.
TEST(Library, ANameReachingTheDataHomeThroughASymbolicLinkIsRefused) {
  AppFolder app;
  TempFolder program;
  TempFolder elsewhere;
  TempFolder home;
  const fs::path bin = program.Dir;
  fs::create_directories(bin / "SDKs" / "FV");
  fs::copy_file(TESTLIB_FILE, fs::path(home.Dir) / "libHomeLib.so");
  fs::copy_file(TESTLIB_FILE, bin / "libVersioned.so.1");
  fs::copy_file(TESTLIB_FILE, fs::path(elsewhere.Dir) / "libOther.so");
  fs::create_symlink(fs::path(home.Dir) / "libHomeLib.so", bin / "libLinked.so");
  fs::create_symlink(fs::path(home.Dir) / "libHomeLib.so", bin / "SDKs" / "FV" / "libVendorLink.so");
  fs::create_symlink(home.Dir, bin / "SDKs" / "Home");
  fs::create_symlink(bin / "libVersioned.so.1", bin / "libVersioned.so");
  fs::create_symlink(fs::path(elsewhere.Dir) / "libOther.so", bin / "libOther.so");
  compat::SetProgramFolder(program.Dir);
  ASSERT_EQ(setenv("VISTAMON_HOME", home.Dir.c_str(), 1), 0);
  struct Case {
    std::string name;
    std::string found;
  };
  const auto check = [](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      EXPECT_EQ(compat::FindLibraryFile(c.name), c.found) << c.name;
      compat::HMODULE lib = compat::LoadLibrary(c.name);
      EXPECT_EQ(lib != nullptr, !c.found.empty()) << c.name;
      compat::FreeLibrary(lib);
    }
  };
  check({
      {"Linked.dll", ""},
      {"libLinked.so", ""},
      {"SDKs/FV/VendorLink.dll", ""},
      {"SDKs\\Home\\HomeLib.dll", ""},
      {(bin / "SDKs" / "Home").string() + "/HomeLib.dll", ""},
      {"Versioned.dll", (bin / "libVersioned.so").string()},
      {"Other.dll", (bin / "libOther.so").string()},
  });
  // The home below the program folder, reached through a link beside it.
  const fs::path inner = bin / "home";
  fs::create_directories(inner);
  fs::copy_file(TESTLIB_FILE, inner / "libInnerLib.so");
  fs::create_symlink(inner / "libInnerLib.so", bin / "libInnerLink.so");
  fs::create_symlink(inner, bin / "SDKs" / "Inner");
  ASSERT_EQ(setenv("VISTAMON_HOME", inner.c_str(), 1), 0);
  check({
      {"InnerLink.dll", ""},
      {"SDKs/Inner/InnerLib.dll", ""},
      {"Versioned.dll", (bin / "libVersioned.so").string()},
  });
  EXPECT_EQ(dlopen((fs::path(home.Dir) / "libHomeLib.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the home's library was loaded";
  EXPECT_EQ(dlopen((inner / "libInnerLib.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the home's library was loaded";
  unsetenv("VISTAMON_HOME");
  compat::SetProgramFolder("");
}

struct Binding {
  AnswerFn Answer = nullptr;
  AnswerFn Extra = nullptr;
  AnswerFn Missing = nullptr;
};

TEST(Library, BinderReportsTheUnitAndLineOfAMissingEntry) {
  AppFolder app;
  compat::HMODULE lib = compat::LoadLibrary("HxTestLib.dll");
  ASSERT_NE(lib, nullptr);
  Binding b;
  compat::Binder binder(lib, "HXDVRsdk");
  binder.Required(b.Answer, "HxTest_Answer", 10);
  binder.Optional(b.Extra, "HxTest_Extra");
  EXPECT_EQ(b.Answer(), 42);
  EXPECT_EQ(b.Extra, nullptr);
  try {
    binder.Required(b.Missing, "HxTest_Missing", 123);
    FAIL() << "no exception for a missing required entry";
  } catch (const compat::EAssertionFailed& e) {
    EXPECT_STREQ(e.what(), "Assertion failure (HXDVRsdk, line 123)");
    EXPECT_EQ(e.Unit(), "HXDVRsdk");
    EXPECT_EQ(e.Line(), 123);
  }
  compat::FreeLibrary(lib);
}

}  // namespace
