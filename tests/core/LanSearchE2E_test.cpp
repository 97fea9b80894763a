// The device adapters' LAN search slots end to end: the Hik adapter through
// SadpNet (bound by name at class start) to the emulator's discovery responder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/HikNetDVRCore.h"
#include "libs/shared/LanDeviceRecord.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"

TEST(LanSearchE2E, TheHikAdapterFindsAndMovesDevicesThroughSadpNet) {
  testsupport::EnsureCoreApp();
  testsupport::EmulatedDevices emulated;
  devemu::Device* dev = emulated.AddAt("127.0.0.41");
  ASSERT_NE(dev, nullptr);
  ASSERT_TRUE(emulated.StartLanDiscovery());

  ASSERT_TRUE(THikNetDVR::Init());
  THikNetDVR adapter;
  std::vector<LanDeviceRecord> records(8);
  int size = static_cast<int>(records.size() * sizeof(LanDeviceRecord));
  ASSERT_EQ(adapter.SearchDevices(300, records.data(), size), 1);
  EXPECT_EQ(LanGetText(records[0].Address), "127.0.0.41");
  EXPECT_EQ(records[0].Port, dev->Port());

  const LanDeviceRecord move = LanMakeChangeRequest("127.0.0.42", "", 0);
  EXPECT_EQ(adapter.SearchSetDevice(0, "admin", "12345", &move), 1);
  EXPECT_EQ(dev->Host(), "127.0.0.42");
  EXPECT_EQ(adapter.SearchClose(), 0);
  THikNetDVR::Cleanup();
}
