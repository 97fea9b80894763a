// Binding the player libraries when they lack entries (tests/fakes/player
// builds the incomplete libraries into <bin>/fakeplay-broken/).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compat/library.h"
#include "compat/paths.h"
#include "core/TARPCore.h"
#include "core/hikRPCore.h"

namespace fs = std::filesystem;

namespace {

// The folder is resolved next to the running binary through /proc/self/exe, so the working
// directory of the test run does not matter.
void LoadLibrariesFrom(const char* folder) {
  compat::SetProgramFolder(fs::read_symlink("/proc/self/exe").parent_path() / folder);
}

TEST(PlayerBinding, MissingRequiredEntryFailsEveryCreationUntilTheLibraryIsWhole) {
  LoadLibrariesFrom("fakeplay-broken");
  // Two attempts, because a failed first binding must not be remembered as done: the second
  // creation has to throw as well.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    try {
      TTARPC port;
      ADD_FAILURE() << "attempt " << attempt << " bound an incomplete library";
    } catch (const compat::EAssertionFailed& e) {
      EXPECT_EQ(e.Unit(), "TAPLAY");
      EXPECT_EQ(std::string(e.what()).rfind("Assertion failure (TAPLAY, line ", 0), 0u) << e.what();
    }
  }
  // The same process now binds the whole library, so the earlier failures must leave nothing
  // behind that blocks it.
  LoadLibrariesFrom("fakeplay");
  TTARPC port;
  EXPECT_TRUE(TTARPC::LoadSDK());
  EXPECT_TRUE(port.SetColor(50, 50, 50, 50));
}

TEST(PlayerBinding, PlayM4PortFailsWhatTheLibraryLacks) {
  LoadLibrariesFrom("fakeplay-broken");
  THikRPC port;
  port.SetPort(0);
  EXPECT_FALSE(port.Play());
  EXPECT_FALSE(port.Playing);
  EXPECT_EQ(port.State, kStateStopped);
  const BYTE header[40] = {};
  ASSERT_TRUE(port.OpenStream(header, sizeof header)) << "the entries it has still work";
  const BYTE block[64] = {};
  // The stream is open at this point, so the refusal comes from the entry the library lacks and
  // not from a closed port.
  EXPECT_FALSE(port.InputData(block, sizeof block));
  EXPECT_TRUE(port.CloseStream());
}

}  // namespace
