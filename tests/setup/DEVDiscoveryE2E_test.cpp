// The discovery window against the device emulator: "Search" finds the P2P
// cameras through the P2P library's LAN search, and ">>>" adds the ticked
// ones with the P2P family's first password, reading the channels of those
// that accept it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/NetDVRCore.h"
#include "setup/DEVDiscovery.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Only the password and channel count differ between the emulated cameras; the other settings keep
// their defaults. The password decides whether the window's login is accepted.
devemu::DeviceConfig Camera(const char* password, int channels) {
  devemu::DeviceConfig cfg;
  cfg.password = password;
  cfg.channels = channels;
  return cfg;
}

TEST(DiscoveryE2E, FindsAndAddsEmulatedP2PCameras) {
  testsupport::WidgetApp();
  ScratchFolder home;
  testsupport::EmulatedDevices emulated;
  ASSERT_TRUE(emulated.StartP2PDirectory());
  // With no password stored in the new scratch folder, the window logs in with "kestr". The first
  // and third cameras accept that, while the second refuses it.
  ASSERT_NE(emulated.AddP2P("VSTA-000001-AAAAA", Camera("kestr", 1)), nullptr);
  ASSERT_NE(emulated.AddP2P("VSTA-000002-BBBBB", Camera("other", 4)), nullptr);
  ASSERT_NE(emulated.AddP2P("VSTA-000003-CCCCC", Camera("kestr", 1)), nullptr);

  // The name is relative, so the scratch folder has to be set up before the manager that reads and
  // saves this file.
  TDeviceManager devices("DevData.xml");
  TLayer* layer = devices.AddLayer(true);
  TNetDVR* present = layer->AddDevice();
  // Host equals the third camera's UID, which makes that camera one the tree already holds: the
  // search still lists it, but adding must skip it.
  present->DeviceName = present->Host = "VSTA-000003-CCCCC";
  present->ChannelCount = 1;
  present->CameraBase = 1;
  QTreeWidget mainTree;
  devices.BuildTree(&mainTree, true);

  TfrmDEVDiscovery window;
  window.SearchTimeoutMs = 500;
  window.DeviceMgr = &devices;
  window.MainTree = &mainTree;
  std::vector<std::string> added;
  window.OnDeviceChange = [&](TfrmDEVDiscovery*, TNetDVR* record, int code) {
    // Code 0 reports an added device; a removal comes with code 1 and is not collected here.
    if (code == 0) added.push_back(record->Host);
  };
  devices.BuildTree(window.tvLayer, true);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QTest::mouseClick(window.btnSearch, Qt::LeftButton);
  // This relies on Busy being set by the time the click returns, otherwise the wait would end
  // before the search began. The 15 seconds are only a ceiling, as the search itself is given 500
  // ms.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Busy; }, 15000));
  ASSERT_NE(window.SearchAdapter(), nullptr);
  EXPECT_EQ(window.SearchAdapter()->TypeCode, P2PTypeCode);
  ASSERT_EQ(window.lvDVRInfo->topLevelItemCount(), 3);
  EXPECT_EQ(window.pnTip->text(), "Count: 3");

  // This ticks all three rows, the camera already present included, so leaving it out is up to the
  // add step.
  QTest::mouseClick(window.jlSelectAll, Qt::LeftButton);
  QTreeWidgetItem* layerNode = nullptr;
  // The window's tree keeps IDs instead of pointers, so a node's object has to be looked up
  // through the window.
  for (QTreeWidgetItemIterator it(window.tvLayer); *it; ++it)
    if (window.NodeObject(*it) == layer) layerNode = *it;
  ASSERT_NE(layerNode, nullptr);
  window.tvLayer->setCurrentItem(layerNode);
  QTest::mouseClick(window.btnAddToLayer, Qt::LeftButton);

  // Sorted because the order in which the two are added does not matter here. No wait is needed,
  // as the click returns only after the logins are over.
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{"VSTA-000001-AAAAA", "VSTA-000002-BBBBB"}));
  TNetDVR* a = devices.FindDevice("VSTA-000001-AAAAA", 0);
  TNetDVR* b = devices.FindDevice("VSTA-000002-BBBBB", 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->Vendor, P2PTypeCode);
  EXPECT_EQ(a->User, "admin");
  EXPECT_EQ(a->Password, "kestr");
  // The camera that took the password gave its channels' names; the one
  // that refused it keeps one channel and no names.
  EXPECT_GE(a->ChannelCount, 1);
  EXPECT_EQ(a->CameraNames.size(), static_cast<std::size_t>(a->ChannelCount));
  // The emulated camera has 4 channels, so a count of 1 shows that nothing was read from it.
  EXPECT_EQ(b->ChannelCount, 1);
  EXPECT_TRUE(b->CameraNames.empty());
  QTest::mouseClick(window.btnClose, Qt::LeftButton);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.SearchAdapter(), nullptr);
}

}  // namespace

// Each device added is told to the main window, whose log-in wait lets
// other windows work: a device or layer deleted there meanwhile is not shown
// afterwards, and the next one is looked up again.
TEST(DiscoveryE2E, WhatAnotherWindowDeletesWhileAnAddedDeviceLogsInIsNotShown) {
  testsupport::WidgetApp();
  for (const bool layerGoes : {false, true}) {
    SCOPED_TRACE(layerGoes ? "the layer" : "the next device");
    ScratchFolder home;
    testsupport::EmulatedDevices emulated;
    ASSERT_TRUE(emulated.StartP2PDirectory());
    ASSERT_NE(emulated.AddP2P("VSTA-000001-AAAAA", Camera("kestr", 1)), nullptr);
    ASSERT_NE(emulated.AddP2P("VSTA-000002-BBBBB", Camera("kestr", 1)), nullptr);
    TDeviceManager devices("DevData.xml");
    devices.AddLayer(true);
    // A second layer is the target, so the tree still has the first one after this one is deleted.
    TLayer* layer = devices.AddLayer(false);
    layer->Name = "East";
    QTreeWidget mainTree;
    devices.BuildTree(&mainTree, true);

    TfrmDEVDiscovery window;
    window.SearchTimeoutMs = 500;
    window.DeviceMgr = &devices;
    window.MainTree = &mainTree;
    std::vector<std::string> told;
    window.OnDeviceChange = [&](TfrmDEVDiscovery*, TNetDVR* record, int code) {
      if (code != 0) return;
      // The host is copied because the record may be gone by the time the checks below run.
      told.push_back(record->Host);
      if (told.size() > 1) return;
      // Meanwhile, in another window:
      if (layerGoes) {
        devices.DeleteLayer(layer);
      } else {
        // Either camera may be told first, so the victim is worked out from the record: if 000001
        // is told, 000002 goes. Finding it requires both records to be in the tree before the
        // first is told.
        TNetDVR* other = devices.FindDevice(record->Host == "VSTA-000001-AAAAA" ? "VSTA-000002-BBBBB"
                                                                                : "VSTA-000001-AAAAA",
                                            0);
        ASSERT_NE(other, nullptr);
        layer->DeleteDevice(other);
      }
    };
    devices.BuildTree(window.tvLayer, true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.btnSearch, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Busy; }, 15000));
    ASSERT_EQ(window.lvDVRInfo->topLevelItemCount(), 2);
    QTest::mouseClick(window.jlSelectAll, Qt::LeftButton);
    for (QTreeWidgetItemIterator it(window.tvLayer); *it; ++it)
      if (window.NodeObject(*it) == layer) window.tvLayer->setCurrentItem(*it);
    QTest::mouseClick(window.btnAddToLayer, Qt::LeftButton);

    EXPECT_EQ(told.size(), 1u) << "the one deleted meanwhile is not told";
    // The buttons must come back even when the target layer vanished halfway through the add.
    EXPECT_TRUE(window.btnAddToLayer->isEnabled());
    // The tree shows no node of a device that went.
    for (QTreeWidgetItemIterator it(window.tvLayer); *it; ++it)
      if (const auto* shown = dynamic_cast<const TNetDVR*>(window.NodeObject(*it)))
        EXPECT_NE(devices.FindDevice(shown->Host, 0), nullptr) << shown->Host;
    // Checked only when the layer survives, since otherwise the pointer refers to a deleted
    // object. With the other device gone, the one told about is the layer's first.
    if (!layerGoes) EXPECT_EQ(devices.FindDevice(told[0], 0), layer->GetDevice(0));
  }
}
