// The TA adapter's transparent channel, over a fake TANet that logs what it
// is asked: open, write, close, re-open and what logout does with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compat/library.h"
#include "libs/devmux/TANetDVRCore.h"
#include "tests/support/ScratchFolder.h"

namespace {

using namespace devmux;

class TATransparent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(FAKE_TANET_FILE, home.Path + "libTANet.so");
    ASSERT_TRUE(TTANetDVR::Init());
    library = compat::LoadLibrary("TANet.dll");
    calls = reinterpret_cast<const char* (*)()>(compat::GetProcAddress(library, "FakeTA_Calls"));
    receive = reinterpret_cast<void (*)(int, const std::uint8_t*, std::uint32_t)>(
        compat::GetProcAddress(library, "FakeTA_Receive"));
    ASSERT_TRUE(calls && receive);
  }
  void TearDown() override { TTANetDVR::Cleanup(); }

  BareProgramFolder home;
  compat::HMODULE library = nullptr;
  const char* (*calls)() = nullptr;
  void (*receive)(int, const std::uint8_t*, std::uint32_t) = nullptr;
};

TEST_F(TATransparent, LifeCycle) {
  TTANetDVR a;
  const std::uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Logged out: nothing reaches the library.
  EXPECT_EQ(a.TransparentOpen(), -1);
  EXPECT_EQ(a.TransparentWrite(0, bytes, 10), 0);
  EXPECT_EQ(std::string(calls()), "");

  ASSERT_TRUE(a.Login("127.0.0.1", "admin", "12345", 1));
  EXPECT_EQ(a.LoginHandle(), 0) << "handle 0 is a login";
  ASSERT_NE(a.GetChannel(1), nullptr);
  EXPECT_EQ(a.GetChannel(1)->Name, "Lane 2");
  EXPECT_EQ(a.TransparentClose(0), 0) << "no channel";
  EXPECT_FALSE(a.IsTransparentOpen());
  EXPECT_EQ(a.TransparentOpen(), 5);
  EXPECT_TRUE(a.IsTransparentOpen());
  EXPECT_EQ(a.TransparentWrite(77, bytes, 10), 10) << "writes to its own channel";
  // Opening again replaces the channel.
  EXPECT_EQ(a.TransparentOpen(), 6);
  EXPECT_EQ(std::string(calls()), "open(0,0,0)=5 write(5,10) close(5) open(0,0,0)=6 ");

  // Bytes arriving go to the event unchanged.
  const void* got = nullptr;
  int length = 0;
  a.OnTransparentData = [&](TNetDVRBase* sender, const void* data, int n) {
    EXPECT_EQ(sender, &a);
    got = data;
    length = n;
  };
  receive(6, bytes, 4);
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(length, 4);

  // Logout closes the channel, then logs out.
  a.Logout();
  EXPECT_FALSE(a.IsTransparentOpen());
  EXPECT_EQ(std::string(calls()), "close(6) logout(0) ");
  EXPECT_EQ(a.TransparentClose(0), 0);
}

}  // namespace
