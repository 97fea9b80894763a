// The main window's services as the engines reach them: the alarm items one
// device alarm queues, and handlers posted to the GUI thread.
#include "core/MainServices.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

#include "core/HXNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "tests/core/FakeDVR.h"
#include "tests/core/RecordingHost.h"
#include "tests/support/QtApp.h"

namespace {

using Item = std::tuple<int, int, int>;  // kind, channel, sub

std::vector<Item> Items(int inputs, int channels, int type, std::vector<BYTE> flags,
                        int length) {
  FakeDVR device(0);
  device.AlarmInCount = static_cast<BYTE>(inputs);
  device.ChannelCount = static_cast<BYTE>(channels);
  std::vector<Item> out;
  ForEachAlarmItem(device, type, length, flags.data(),
                   [&](int kind, int channel, int sub) { out.emplace_back(kind, channel, sub); });
  return out;
}

TEST(AlarmItems, KindAndBoundsByAlarmType) {
  const std::vector<BYTE> all(64, 1);
  struct Case {
    int type, inputs, channels, length;
    std::vector<Item> expected;
  };
  const std::vector<Case> cases = {
      // alarm input -> kind 0, bounded by the inputs
      {0, 2, 8, 64, {{0, 0, 0}, {0, 1, 0}}},
      // video loss -> kind 2, motion -> kind 1, bounded by the channels
      {2, 0, 3, 64, {{2, 0, 0}, {2, 1, 0}, {2, 2, 0}}},
      {3, 0, 1, 64, {{1, 0, 0}}},
      // disk full, disk error and unknown types queue nothing
      {1, 16, 16, 64, {}},
      {5, 16, 16, 64, {}},
      {9, 16, 16, 64, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Items(c.inputs, c.channels, c.type, all, c.length), c.expected) << "type " << c.type;
}

TEST(AlarmItems, AtMostSixteenFlagsAndNeverPastTheLength) {
  std::vector<BYTE> flags(64, 1);
  // 32 channels: the main window still looks at 16 flags only.
  EXPECT_EQ(Items(0, 32, 2, flags, 64).size(), 16u);
  // A short alarm of 3 bytes is read as 3 bytes (an HX alarm's buffer may
  // end right there).
  std::vector<BYTE> three = {1, 0, 1};
  EXPECT_EQ(Items(8, 8, 0, three, 3), (std::vector<Item>{{0, 0, 0}, {0, 2, 0}}));
  EXPECT_TRUE(Items(8, 8, 0, three, -1).empty());
  // Only a flag of exactly 1 counts.
  std::vector<BYTE> odd = {2, 1, 0xFF};
  EXPECT_EQ(Items(8, 8, 0, odd, 3), (std::vector<Item>{{0, 1, 0}}));
}

TEST(AlarmItems, MaskLibrariesNameEveryChannelOfTheirMask) {
  // Motion on channels 1 and 3 of an HX device, input 0 of a P2P camera:
  // read as flag bytes the first would be lost and the second found only
  // by chance.
  THXNetDVR hx;
  hx.ChannelCount = 4;
  const BYTE motion[4] = {0b1010, 0, 0, 0};
  std::vector<Item> got;
  auto collect = [&](int kind, int channel, int sub) { got.emplace_back(kind, channel, sub); };
  ForEachAlarmItem(hx, 3, 4, motion, collect);
  EXPECT_EQ(got, (std::vector<Item>{{1, 1, 0}, {1, 3, 0}}));
  got.clear();
  TIotcNetDVR camera;
  camera.AlarmInCount = 20;
  const BYTE inputs[4] = {0x01, 0x01, 0x01, 0x00};  // inputs 0, 8 and 16
  ForEachAlarmItem(camera, 0, 4, inputs, collect);
  EXPECT_EQ(got, (std::vector<Item>{{0, 0, 0}, {0, 8, 0}}));  // 16 is past the 16 looked at
  got.clear();
  ForEachAlarmItem(camera, 0, 3, inputs, collect);  // no whole mask
  EXPECT_TRUE(got.empty());
}

TEST(PostedServices, VisibleHandlersRunOnTheGuiThreadInOrder) {
  testsupport::EnsureCoreApp();
  testsupport::RecordingHost host;
  TPostedServices posted(host);
  FakeDVR device(0, "127.0.0.2");
  const BYTE flags[2] = {1, 0};
  std::thread worker([&] {
    posted.OnDeviceOnline("127.0.0.2", 8000, 0, true);
    posted.OnDeviceAlarm(&device, 0, 2, flags);
    posted.OnAlarmArrived(0, "127.0.0.2", 8000, 1, 0);
    posted.OnAlarmLinkage(4, "127.0.0.2", 8000, 2, 0);
    posted.StartAlarmRecord("127.0.0.2", 8000, 2, 4);
    posted.OnRecordCoreEvent(nullptr, 10004, nullptr, 1);
  });
  worker.join();
  // Only the alarm, which merely queues items, ran on the caller's thread.
  ASSERT_EQ(host.Calls().size(), 1u);
  EXPECT_EQ(host.Calls()[0].name, "OnDeviceAlarm");
  EXPECT_NE(host.Calls()[0].thread, std::this_thread::get_id());
  ASSERT_TRUE(testsupport::WaitUntil([&] { return host.Calls().size() == 6; }));
  const std::vector<std::string> order = {"OnDeviceAlarm", "OnDeviceOnline", "OnAlarmArrived",
                                          "OnAlarmLinkage", "StartAlarmRecord",
                                          "OnRecordCoreEvent"};
  auto calls = host.Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].name, order[i]);
    if (i > 0) {
      EXPECT_EQ(calls[i].thread, std::this_thread::get_id()) << calls[i].name;
    }
  }
  EXPECT_EQ(calls[3].values, (std::vector<int>{4, 2, 0}));
}

TEST(PostedServices, CallsQueuedWhenItEndsAreDropped) {
  testsupport::EnsureCoreApp();
  testsupport::RecordingHost host;
  {
    TPostedServices posted(host);
    posted.OnDeviceOnline("127.0.0.2", 8000, 0, false);
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(host.Calls().empty());
}

}  // namespace
