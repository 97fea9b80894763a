// The popup video while its opening waits beside the window: what it was
// given of a device record is its own, whatever another window does to the
// record meanwhile.
#include "live/wsPopupVideo.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/Device.h"
#include "core/StreamCore.h"
#include "tests/core/FakeDVR.h"
#include "tests/support/InsideLoop.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// The record is deleted while the stream opens (its opening is held until
// then): the window goes on with the names it was given, and no freed text
// is read.
TEST(PopupVideo, ARecordDeletedWhileItsVideoOpensLeavesTheWindowItsOwnTexts) {
  testsupport::WidgetApp();
  ScratchFolder home;
  TDeviceManager devices(home.Dir + "/DevData.xml");
  TLayer* layer = devices.AddLayer(true);
  TNetDVR* record = layer->AddDevice();
  record->DeviceName = "Front door camera of the east wing";
  record->Host = "10.1.1.1";
  record->Port = 8000;
  record->ChannelCount = 1;

  FakeDVR dvr(1, record->Host, record->Port);
  TStreamMgr hub(nullptr);
  hub.AddDVR(&dvr)->AddChannel(0);
  hub.SetActive(true);
  std::atomic<bool> opening{false}, deleted{false};
  dvr.onOpen = [&](int, int) {
    opening = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!deleted && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  TfrmPopupVideo popup(&hub, [&dvr](const std::string&, WORD) { return &dvr; });
  testsupport::InsideLoop deleteMeanwhile([&] { return opening.load(); },
                                          [&] {
                                            layer->DeleteDevice(record);
                                            deleted = true;
                                          });
  popup.OpenVideo(record->DeviceName, "Camera 01", record->Host, record->Port, 0, false);
  ASSERT_TRUE(deleteMeanwhile.Ran());
  EXPECT_EQ(popup.lb1->text().toStdString(), "Video source: Front door camera of the east wing, channel: Camera 01");
  popup.CloseVideo();
  hub.SetActive(false);
  hub.Clear();
}

}  // namespace
