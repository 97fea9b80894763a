#pragma once
// The fixture of the end-to-end tests that read or record a live stream: an
// emulated two-channel Hik camera on loopback, logged in through the device
// library stand-in and its adapter, both channels mirrored in a running
// stream hub.
#include <gtest/gtest.h>

#include <memory>

#include "compat/library.h"
#include "compat/paths.h"
#include "core/HikNetDVRCore.h"
#include "core/StreamCore.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"

class HubCameraE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::EnsureCoreApp();
  }

  void SetUp() override {
    ASSERT_TRUE(THikNetDVR::Init());
    devemu::DeviceConfig cfg;
    cfg.channels = 2;
    device = emulated.AddAt("127.0.0.2", cfg);
    ASSERT_NE(device, nullptr);
    dvr = std::make_unique<THikNetDVR>();
    testsupport::PointAt(*dvr, *device);
    dvr->SetActive(true);
    ASSERT_TRUE(dvr->Active);
    TStreamDVR* mirror = hub->AddDVR(dvr.get());
    for (int c = 0; c < dvr->ChannelCount; ++c) mirror->AddChannel(c);
    hub->SetActive(true);
  }

  // The hub and the adapter stop before the camera goes.
  void TearDown() override {
    hub.reset();
    dvr.reset();
    THikNetDVR::Cleanup();
    emulated.Stop();
  }

  testsupport::EmulatedDevices emulated;
  devemu::Device* device = nullptr;
  std::unique_ptr<THikNetDVR> dvr;
  std::unique_ptr<TStreamMgr> hub = std::make_unique<TStreamMgr>(nullptr);
};
