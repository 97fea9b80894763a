// Playing recordings kept on devices, end to end: the Hik and TA device
// playback ports through their device library stand-ins to emulated devices,
// which keep a recording an hour of every channel and serve searches and
// playbacks over the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compat/datetime.h"
#include "compat/messages.h"
#include "compat/videosurface.h"
#include "core/HikNetDVRCore.h"
#include "core/TADPCore.h"
#include "core/hikDPCore.h"
#include "platform/HCNetSDK.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/Wait.h"

namespace {

using namespace std::chrono_literals;

TDateTime ToDateTime(std::int64_t unixSeconds) { return UnixToDateTime(unixSeconds); }

// What the port's titles must read for the emulator's recordings of a
// channel: kind, the channel as the device numbers it, start, length, ".MPG".
std::vector<std::string> ExpectedTitles(const devemu::Device& dev, int index, int number,
                                        std::int64_t from, std::int64_t to) {
  std::vector<std::string> titles;
  for (const auto& rec : dev.Recordings(index)) {
    if (rec.start > to || rec.start + rec.seconds < from) continue;
    char head[16], tail[16];
    std::snprintf(head, sizeof head, "%d%02d", rec.kind, number);
    std::snprintf(tail, sizeof tail, "%04d.MPG", rec.seconds);
    titles.push_back(head + FormatDateTime("YYMMDDHHNNSS", ToDateTime(rec.start)) + tail);
  }
  return titles;
}

std::vector<std::string> Titles(const TRPCBase& port) {
  std::vector<std::string> out;
  for (const auto& f : port.FileList) out.push_back(f.Title);
  return out;
}

// Searches the port's channel `index` and checks what it lists against the
// device's recordings taken just before and just after: the one the device
// is still making grows meanwhile, and the search may read its length on
// either side of a second. Answers the search's count and the titles.
std::pair<int, std::vector<std::string>> SearchTitles(TRPCBase& port, const devemu::Device& dev, int index,
                                                      int number, std::int64_t from, std::int64_t to) {
  const auto before = ExpectedTitles(dev, index, number, from, to);
  const int n = port.DevFindFiles(static_cast<BYTE>(index), 0, ToDateTime(from), ToDateTime(to));
  const auto after = ExpectedTitles(dev, index, number, from, to);
  const auto titles = Titles(port);
  EXPECT_TRUE(titles == before || titles == after)
      << "listed " << ::testing::PrintToString(titles) << "\nexpected " << ::testing::PrintToString(after);
  return {n, titles};
}

class DevicePlaybackE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::EnsureCoreApp(); }
  void SetUp() override {
    ASSERT_TRUE(THikNetDVR::Init());
    surface = std::make_shared<compat::MemorySurface>();
    window = compat::CreateSurfaceWindow(surface);
  }
  void TearDown() override {
    compat::UnregisterSink(window);
    THikNetDVR::Cleanup();
    emulated.Stop();
  }
  bool Login(TRPCBase& port, const devemu::Device& dev) {
    return port.DevLogin(dev.Host(), dev.Config().user, dev.Config().password, dev.Port());
  }
  // Frames shown in the window within a bounded wait.
  bool ShowsFrames(long atLeast) {
    return testsupport::WaitFor([&] { return surface->FrameCount() >= atLeast; }, 8000ms);
  }

  testsupport::EmulatedDevices emulated;
  std::shared_ptr<compat::MemorySurface> surface;
  HWND window = nullptr;
};

TEST_F(DevicePlaybackE2E, HikSearchListsTheDevicesRecordingsUnderTheirTitles) {
  devemu::DeviceConfig cfg;
  cfg.channels = 4;
  const std::int64_t now = std::time(nullptr);
  devemu::DeviceRecording longOne;  // 19 hours, ending an hour ago
  longOne.channel = 1;
  longOne.start = now - 20 * 3600;
  longOne.seconds = 19 * 3600;
  longOne.kind = 3;
  cfg.recordings = {longOne};
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);

  THikDPC port;
  ASSERT_TRUE(Login(port, *dev));
  EXPECT_EQ(port.ChannelOffset, 0);
  const std::int64_t from = now - 30 * 3600;
  // 1-based channel 02 in every title
  const auto [n, titles] = SearchTitles(port, *dev, 1, 2, from, now);
  ASSERT_GE(titles.size(), 25u);
  EXPECT_EQ(n, static_cast<int>(titles.size()));

  // The 19-hour file plays as an hour; an hourly one keeps its length.
  int size = 0;
  TDateTime start = 0;
  std::string name;
  char title[64];
  std::snprintf(title, sizeof title, "302%s68400.MPG",
                FormatDateTime("YYMMDDHHNNSS", ToDateTime(longOne.start)).c_str());
  port.DevGetFile(title, size, start, name);
  ASSERT_FALSE(name.empty()) << title;
  EXPECT_EQ(port.FileSeconds, 3600);
  EXPECT_EQ(name.substr(0, 4), "ch02");

  // A kind asked for lists only that kind: motion recordings.
  port.DevFindFiles(1, 3, ToDateTime(from), ToDateTime(now));
  ASSERT_FALSE(port.FileList.empty());
  for (const auto& f : port.FileList) EXPECT_EQ(f.Kind, 3) << f.Title;
  port.DevLogout();
}

TEST_F(DevicePlaybackE2E, HikIpChannelsCountFrom33AndAReusedPortForgetsTheOffset) {
  devemu::DeviceConfig ip;
  ip.channels = 0;
  ip.ipChannels = 2;
  devemu::Device* nvr = emulated.Add(ip);
  devemu::Device* dvr = emulated.Add(devemu::DeviceConfig{});
  ASSERT_TRUE(nvr && dvr);
  const std::int64_t now = std::time(nullptr);
  const std::int64_t from = now - 3 * 3600;

  THikDPC port;
  ASSERT_TRUE(Login(port, *nvr));
  EXPECT_EQ(port.ChannelOffset, 32);
  SearchTitles(port, *nvr, 0, 33, from, now);
  port.DevLogout();

  // The same port object on a recorder without IP channels: channel 0 is 1.
  ASSERT_TRUE(Login(port, *dvr));
  EXPECT_EQ(port.ChannelOffset, 0);
  const auto [n, titles] = SearchTitles(port, *dvr, 0, 1, from, now);
  EXPECT_GT(n, 0);
  port.DevLogout();
}

TEST_F(DevicePlaybackE2E, HikPlaysAFileByNameAndAChannelByTimeIntoTheWindow) {
  devemu::Device* dev = emulated.Add(devemu::DeviceConfig{});
  ASSERT_NE(dev, nullptr);
  THikDPC port;
  port.Window = window;
  ASSERT_TRUE(Login(port, *dev));
  const std::int64_t now = std::time(nullptr);
  ASSERT_GT(port.DevFindFiles(0, 0, ToDateTime(now - 3 * 3600), ToDateTime(now)), 0);

  // Without a playback nothing is asked of the device library.
  EXPECT_FALSE(port.Play());
  EXPECT_EQ(port.GetPlayedTime(), 0);
  EXPECT_EQ(port.GetFileTime(), 1);

  const TRecFileInfo first = port.FileList.front();
  ASSERT_TRUE(port.OpenFile(first.Title));
  EXPECT_EQ(port.State, kStatePlaying);
  EXPECT_TRUE(ShowsFrames(10)) << surface->FrameCount();
  EXPECT_EQ(port.GetFileTime(), 3600);
  EXPECT_EQ(port.FileSeconds, 3600);

  port.SetVolume(50);
  DWORD volume = 0, length = sizeof volume;
  ASSERT_TRUE(NET_DVR_PlayBackControl_V40(port.PlayHandle, HIK_PLAYGETAUDIOVOLUME, nullptr, 0,
                                          &volume, &length));
  EXPECT_EQ(volume, 32767u);
  port.SetVolume(0);
  ASSERT_TRUE(NET_DVR_PlayBackControl_V40(port.PlayHandle, HIK_PLAYGETAUDIOVOLUME, nullptr, 0,
                                          &volume, &length));
  EXPECT_EQ(volume, 0u);

  EXPECT_TRUE(port.Pause(true));
  EXPECT_EQ(port.State, kStatePaused);
  EXPECT_TRUE(port.CloseFile(true));
  EXPECT_EQ(port.PlayHandle, -1);
  EXPECT_TRUE(testsupport::WaitFor([&] { return dev->OpenPlaybacks() == 0; }));

  // By time: from an hour ago on; the position counts from the first picture.
  const long before = surface->FrameCount();
  const SYSTEMTIME at = DateTimeToSystemTime(ToDateTime(now - 3600));
  ASSERT_TRUE(port.DevPlayByTime(0, 0, &at, 0, 0, 0));
  EXPECT_NE(port.StartTime, 0);
  EXPECT_NEAR(port.StartTime, ToDateTime(now - 3600), 2.0 / 86400);
  EXPECT_TRUE(ShowsFrames(before + 10));
  EXPECT_TRUE(testsupport::WaitFor([&] { return port.GetPlayedTime() >= 1; }, 5000ms));
  EXPECT_TRUE(port.CloseFile(true));
  port.DevLogout();
}

TEST_F(DevicePlaybackE2E, AHikSearchThatTheDeviceNeverAnswersIsGivenUpInBoundedTime) {
  devemu::Device* dev = emulated.Add(devemu::DeviceConfig{});
  ASSERT_NE(dev, nullptr);
  THikDPC port;
  ASSERT_TRUE(Login(port, *dev));
  devemu::Faults deaf;
  deaf.deaf = true;
  dev->SetFaults(deaf);
  port.FindTimeoutMs = 300;
  const auto began = std::chrono::steady_clock::now();
  const std::int64_t now = std::time(nullptr);
  EXPECT_EQ(port.DevFindFiles(0, 0, ToDateTime(now - 3600), ToDateTime(now)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s) << "the device library waits 10 s";
  dev->SetFaults(devemu::Faults{});
}

devemu::DeviceConfig TaDevice() {
  devemu::DeviceConfig cfg;
  cfg.family = devlink::kFamilyTa;
  cfg.channels = 4;
  return cfg;
}

TEST_F(DevicePlaybackE2E, TaSearchListsTheDevicesRecordingsWithOneBasedChannels) {
  ASSERT_TRUE(TTADPC::LoadSDK());
  devemu::DeviceConfig cfg = TaDevice();
  const std::int64_t now = std::time(nullptr);
  devemu::DeviceRecording longOne;
  longOne.channel = 2;
  longOne.start = now - 20 * 3600;
  longOne.seconds = 19 * 3600;
  longOne.kind = 4;
  cfg.recordings = {longOne};
  devemu::Device* dev = emulated.Add(cfg);
  ASSERT_NE(dev, nullptr);

  TTADPC port;
  ASSERT_TRUE(Login(port, *dev));
  const std::int64_t from = now - 30 * 3600;
  // the device's 0-based channel 02 reads 03
  const auto [n, titles] = SearchTitles(port, *dev, 2, 3, from, now);
  ASSERT_GE(titles.size(), 25u);
  EXPECT_EQ(n, static_cast<int>(titles.size()));
  for (const auto& f : port.FileList) EXPECT_EQ(f.FileName.substr(0, 3), std::to_string(f.Kind) + "02");

  int size = 0;
  TDateTime start = 0;
  std::string name;
  port.DevGetFile("403" + FormatDateTime("YYMMDDHHNNSS", ToDateTime(longOne.start)) + "68400.MPG",
                  size, start, name);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(port.FileSeconds, 3600) << "19 hours play as one";

  // Alarm recordings only (index 4, the library's code 5).
  port.DevFindFiles(2, 4, ToDateTime(from), ToDateTime(now));
  ASSERT_FALSE(port.FileList.empty());
  for (const auto& f : port.FileList) EXPECT_EQ(f.Kind, 4) << f.Title;
  port.DevLogout();
}

TEST_F(DevicePlaybackE2E, TaPlaysAFileByNameAndAChannelByTimeIntoTheWindow) {
  ASSERT_TRUE(TTADPC::LoadSDK());
  devemu::Device* dev = emulated.Add(TaDevice());
  ASSERT_NE(dev, nullptr);
  TTADPC port;
  port.Window = window;
  ASSERT_TRUE(Login(port, *dev));
  const std::int64_t now = std::time(nullptr);
  ASSERT_GT(port.DevFindFiles(0, 0, ToDateTime(now - 3 * 3600), ToDateTime(now)), 0);

  EXPECT_FALSE(port.Play()) << "nothing to play yet";
  EXPECT_EQ(port.GetVolume(), 1);

  const TRecFileInfo first = port.FileList.front();
  ASSERT_TRUE(port.OpenFile(first.Title));
  EXPECT_EQ(port.State, kStatePlaying);
  EXPECT_EQ(port.GetFileTime(), 3600);
  EXPECT_TRUE(ShowsFrames(10)) << surface->FrameCount();
  port.SetVolume(50);
  EXPECT_EQ(port.GetVolume(), 50) << "the library takes the volume unscaled";
  EXPECT_TRUE(port.Pause(true));
  EXPECT_EQ(port.State, kStatePaused);
  EXPECT_TRUE(port.Pause(false));
  EXPECT_TRUE(port.CloseFile(true));
  EXPECT_EQ(port.State, kStateStopped);
  EXPECT_TRUE(testsupport::WaitFor([&] { return dev->OpenPlaybacks() == 0; }));

  const long before = surface->FrameCount();
  const SYSTEMTIME at = DateTimeToSystemTime(ToDateTime(now - 1800));
  ASSERT_TRUE(port.DevPlayByTime(1, 0, &at, 0, 0, 0));
  EXPECT_NEAR(port.StartTime, ToDateTime(now - 1800), 2.0 / 86400);
  EXPECT_TRUE(ShowsFrames(before + 10));
  EXPECT_TRUE(testsupport::WaitFor([&] { return port.GetPlayedTime() >= 1; }, 5000ms));
  EXPECT_TRUE(port.CloseFile(true));
  port.DevLogout();
}

}  // namespace
