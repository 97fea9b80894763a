// Live video end to end: emulated devices on loopback, the Hik device library
// stand-in and adapter, the stream hub and the preview-opening thread, the
// player stand-in, and the grid offscreen. Cameras are opened from a device
// tree by double-click and by drag, and their decoded pictures must reach the
// window they were opened in.
#include <gtest/gtest.h>

#include <QDir>
#include <QTest>
#include <QTreeWidget>
#include <map>
#include <memory>

#include "compat/library.h"
#include "compat/paths.h"
#include "core/Device.h"
#include "core/HikNetDVRCore.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "core/unPreChannelThread.h"
#include "emulator/DeviceEmulator.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "tests/live/GridEvents.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

// Holds the whole chain from emulator to window. The parts refer to one another by raw pointer:
// the hub to the adapters, the opener to the hub, the view to grid and opener. TearDown therefore
// takes them apart in a fixed order instead of leaving it to the destructors.
class LiveE2E : public ::testing::Test {
 protected:
  // Qt needs the application object before any widget, and the fixture has a tree widget as a
  // member, so this has to run before the first fixture is constructed.
  static void SetUpTestSuite() {
    testsupport::WidgetApp();
  }

  void SetUp() override { ASSERT_TRUE(THikNetDVR::Init()); }

  // Devices 1..count, one camera each, in the tree's first layer; a grid of
  // 64 windows on the given split.
  void Start(int count, int split, QSize gridSize = QSize(800, 600)) {
    devices_ = std::make_unique<TDeviceManager>(scratch.Dir + "/DevData.xml");
    TLayer* layer = devices_->AddLayer(true);
    for (int i = 0; i < count; ++i) {
      devemu::DeviceConfig cfg;
      cfg.host = "127.0.0." + std::to_string(2 + i);
      cfg.port = 0;
      cfg.channels = 1;
      cfg.name = "CAM" + std::to_string(i + 1);
      devemu::Device* dev = emulator->AddDevice(cfg);
      ASSERT_NE(dev, nullptr);
      auto dvr = std::make_unique<THikNetDVR>();
      dvr->SetHost(dev->Host());
      dvr->Port = dev->Port();
      dvr->User = cfg.user;
      dvr->Password = cfg.password;
      dvr->UseDataCallback = true;
      dvr->SetActive(true);
      ASSERT_TRUE(dvr->Active);
      // The hub keeps using this adapter after dvr is moved into adapters: moving the unique_ptr
      // changes its owner, not the address of the object.
      hub->AddDVR(dvr.get())->AddChannel(0);
      TNetDVR* record = layer->AddDevice();
      record->DeviceName = cfg.name;
      record->Host = dev->Host();
      record->Port = dev->Port();
      record->ChannelCount = 1;
      records.push_back(record);
      adapters.push_back(std::move(dvr));
    }
    hub->SetActive(true);
    opener = std::make_unique<TPreChannelThread>(hub.get());

    grid = std::make_unique<TPreviewFrame>(nullptr);
    grid->resize(gridSize);
    // The grid has 64 windows throughout; the split decides how many of them are in use at a time.
    grid->SetChannelCount(64);
    grid->SetSplitter(split);
    grid->show();
    // Finds the adapter for a record by host and port, where port 0 matches on the host alone. The
    // adapters stay owned by the fixture. The casts give every return the same type, which the
    // lambda needs to deduce its result.
    view = std::make_unique<TLiveView>(grid.get(), opener.get(), [this](const std::string& host, WORD port) {
      for (auto& a : adapters)
        if (a->Host == host && (port == 0 || a->Port == port)) return static_cast<TNetDVRBase*>(a.get());
      return static_cast<TNetDVRBase*>(nullptr);
    });
    tree.resize(200, 400);
    // The tree is built from the records, so this comes after all devices have been added.
    devices_->BuildCenterTree(&tree, true);
    view->AttachTree(&tree);
    tree.show();
  }

  // Works from the users down to what they use: the view closes its videos, the opener finishes
  // its queue and ends its thread, then hub, adapters, device library and emulator go. Dropping
  // the hub sooner would leave the opener's thread with a dangling pointer. The null checks cover
  // a test that failed before Start was done.
  void TearDown() override {
    if (view) {
      view->CloseAllVideo();
      EXPECT_TRUE(WaitUntil([&] { return opener->QueueCount() == 0; }, 10000));
      view.reset();
    }
    if (opener) opener->TerminateAndWait();
    opener.reset();
    grid.reset();
    hub.reset();
    adapters.clear();
    THikNetDVR::Cleanup();
    emulator.reset();
  }

  // Item 0 at the top is the only layer, and its children stand in the order in which the devices
  // were added.
  QTreeWidgetItem* NodeOf(int device) const { return tree.topLevelItem(0)->child(device); }

  void DoubleClickNode(int device) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // visualItemRect answers in viewport coordinates, so the clicks go to the viewport and not to
    // the tree itself.
    const QPoint at = tree.visualItemRect(NodeOf(device)).center();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  // The window shows decoded pictures, converted to its own size.
  static bool ShowsVideo(TChannel* w) {
    // There is no frame until a picture has been decoded. Comparing sizes rules out one converted
    // for an earlier window size, and the paint count shows that pictures were drawn and not
    // merely received.
    auto frame = w->VideoPanel->NewestFrame();
    return frame && frame->width == w->VideoPanel->width() && frame->height == w->VideoPanel->height() &&
           w->VideoPanel->FramesPainted() > 0;
  }

  // Waits until every window that should show video does (pictures keep
  // coming, so a paint is always due soon).
  bool WaitForVideo(const std::vector<TChannel*>& windows, int ms = 15000) {
    return WaitUntil(
        [&] {
          for (TChannel* w : windows) {
            // Asks for a repaint on each round, since ShowsVideo also wants at least one painted
            // frame.
            w->VideoPanel->update();
            if (!ShowsVideo(w)) return false;
          }
          return true;
        },
        ms);
  }

  ScratchFolder scratch;
  std::unique_ptr<devemu::Emulator> emulator = std::make_unique<devemu::Emulator>();
  std::vector<std::unique_ptr<THikNetDVR>> adapters;
  std::unique_ptr<TStreamMgr> hub = std::make_unique<TStreamMgr>(nullptr);
  std::unique_ptr<TPreChannelThread> opener;
  std::unique_ptr<TDeviceManager> devices_;
  std::vector<TNetDVR*> records;
  std::unique_ptr<TPreviewFrame> grid;
  std::unique_ptr<TLiveView> view;
  QTreeWidget tree;
};

TEST_F(LiveE2E, DoubleClickOnADeviceShowsItsPictureInTheFirstFreeWindowAndAgainClosesIt) {
  Start(2, 4);
  std::vector<std::string> log;
  view->OnOperation = [&](const std::string& text) { log.push_back(text); };
  // The second device goes into window 0: the first free window is taken, whatever the device's
  // place in the tree.
  DoubleClickNode(1);
  TChannel* w = grid->GetChannel(0);
  ASSERT_NE(records[1]->Reader, nullptr);
  EXPECT_EQ(TLiveView::ReaderOf(w), records[1]->Reader);
  EXPECT_EQ(w->CameraName(), "CAM2");
  EXPECT_TRUE(WaitForVideo({w}));

  DoubleClickNode(1);
  EXPECT_EQ(records[1]->Reader, nullptr);
  EXPECT_EQ(w->Feed, nullptr);
  EXPECT_FALSE(w->Previewing());
  EXPECT_EQ(w->CameraName(), "[*]");
  EXPECT_EQ(w->VideoPanel->NewestFrame(), nullptr);
  // The window is cleared at once, but the closing itself is still queued for the opener's thread.
  EXPECT_TRUE(WaitUntil([&] { return opener->QueueCount() == 0; }, 10000));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "PreviewVideo: CAM2, 1");
}

TEST_F(LiveE2E, DroppingADeviceOnAWindowShowsItThereAndMovesItFromWhereItWas) {
  Start(2, 4);
  TChannel* third = grid->GetChannel(3);
  EXPECT_TRUE(gridevents::Drop(third, TLiveView::DeviceDragData(records[0])));
  EXPECT_EQ(grid->CurrSelected(), 3);
  EXPECT_TRUE(WaitForVideo({third}));

  TChannel* second = grid->GetChannel(1);
  // The same device again: window 3 must give it up, so the preview count below stays 1 instead of
  // rising to 2.
  EXPECT_TRUE(gridevents::Drop(second, TLiveView::DeviceDragData(records[0])));
  EXPECT_FALSE(third->Previewing());
  EXPECT_EQ(TLiveView::ReaderOf(second), records[0]->Reader);
  EXPECT_TRUE(WaitForVideo({second}));
  EXPECT_EQ(grid->GetPreviewCount(), 1);

  // a drag of something that is not a device of the tree is refused
  auto* stranger = new QMimeData;
  // The right type with contents that name no device of the tree: the type alone must not be
  // enough.
  stranger->setData(TLiveView::kDeviceMimeType, "12345");
  EXPECT_FALSE(gridevents::Drop(grid->GetChannel(2), stranger));
}

TEST_F(LiveE2E, OpenAllBehindFillsOnlyTheFreeWindowsOfTheSplit) {
  Start(5, 4);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(view->OpenDeviceVideo(records[static_cast<std::size_t>(i)]), TLiveView::kOpened);
  // Three of the four windows are taken, so of the five devices only the fourth finds a place. The
  // result counts the newly opened ones: 1.
  EXPECT_EQ(view->OpenAllBehind(records), 1);
  EXPECT_NE(records[3]->Reader, nullptr);
  EXPECT_EQ(records[4]->Reader, nullptr);
  EXPECT_EQ(grid->GetPreviewCount(), 4);
  // The grid has 64 windows, but those beyond the split of four do not count as free.
  EXPECT_EQ(view->OpenDeviceVideo(records[4]), TLiveView::kNoFreeWindow);
  EXPECT_TRUE(WaitForVideo({grid->GetChannel(0), grid->GetChannel(1), grid->GetChannel(2), grid->GetChannel(3)}));
}

TEST_F(LiveE2E, ACameraOutsideTheViewMaskIsNeverOpened) {
  Start(2, 4);
  // Binary 10: the device's only camera has bit 0, which is clear, so the set bit gives it no
  // right.
  records[0]->ViewMask = 0x2;  // bit 0 clear
  QString refusal;
  view->OnNoRight = [&](const QString& text) { refusal = text; };
  DoubleClickNode(0);
  EXPECT_EQ(records[0]->Reader, nullptr);
  EXPECT_TRUE(refusal.contains("CAM1_CAM1")) << refusal.toStdString();
  EXPECT_EQ(view->OpenDeviceVideo(records[0], 2), TLiveView::kNoRight);
  // Whether the drag is accepted is left open; what counts is that no reader exists afterwards.
  gridevents::Drop(grid->GetChannel(1), TLiveView::DeviceDragData(records[0]));
  EXPECT_EQ(view->OpenAllBehind(records), 1);  // the other device only
  EXPECT_EQ(records[0]->Reader, nullptr);
  EXPECT_EQ(grid->GetPreviewCount(), 1);
}

// Not compared with anything: PNGs of a live grid for people to look at.
TEST_F(LiveE2E, ScreenshotsOfFourAndSixteenLiveCameras) {
  const QString folder = QStringLiteral(VISTAMON_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  Start(16, 4, QSize(1024, 768));
  // The devices stay open between the rounds: the first fills four windows, the second adds the
  // other twelve.
  for (int split : {4, 16}) {
    grid->SetSplitter(split);
    view->OpenAllBehind(records);
    std::vector<TChannel*> shown;
    for (int i = 0; i < split; ++i) shown.push_back(grid->GetChannel(i));
    // Twice the usual time, since up to sixteen streams have to show a picture before the grid is
    // saved.
    ASSERT_TRUE(WaitForVideo(shown, 30000)) << split;
    grid->SetCurrSelected(1);
    const QString file = folder + QStringLiteral("/live_grid_%1.png").arg(split);
    EXPECT_TRUE(grid->grab().save(file)) << file.toStdString();
  }
}

}  // namespace
