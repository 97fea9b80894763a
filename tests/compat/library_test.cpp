#include "compat/library.h"

#include <gtest/gtest.h>

#include <filesystem>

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
