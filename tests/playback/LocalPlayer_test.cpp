// The local player without devices: the time bar's three pixel mappings and
// its segments, the progress bar's seek, and the cameras dropped on its
// windows (the same camera twice, a camera the role may not see, the next
// window filled in turn).
#include "playback/unLocalPlayer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>
#include <vector>

#include "compat/datetime.h"
#include "core/Device.h"
#include "components/QyStdCtrls.h"
#include "core/Language.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "core/SkinData.h"
#include "core/hikRPCore.h"
#include "tests/core/FakeDiskManager.h"
#include "tests/live/GridEvents.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(TimeBar, CursorClickAndTipMapPixelsAsTheBarDraws) {
  EXPECT_EQ(TimeBar::CursorX(0.5, 50, 1), 672);  // 61 + Trunc(1223 * 0.5)
  EXPECT_EQ(TimeBar::CursorX(0.25, 50, 1), 61 + 305);
  EXPECT_DOUBLE_EQ(TimeBar::ClickFraction(672, 50, 1), 613.0 / 1223);  // (X - 59) / 1223
  EXPECT_EQ(FormatDateTime("HH:MM:SS.ZZZ", TimeBar::ClickFraction(672, 50, 1)), "12:01:45.969");
  EXPECT_DOUBLE_EQ(TimeBar::TipFraction(672, 50, 1), 611.0 / 1223);  // (X - 61) / 1223
  EXPECT_EQ(FormatDateTime("HH:MM:SS", TimeBar::TipFraction(672, 50, 1)), "11:59:24");
  // Scrolled by two hour columns: everything moves by 2 * 51 pixels.
  EXPECT_EQ(TimeBar::CursorX(0.5, 50, 3), 672 - 102);
  EXPECT_DOUBLE_EQ(TimeBar::ClickFraction(570, 50, 3), 613.0 / 1223);
}

TEST(TimeBar, SegmentsCoverTheirFilesSeconds) {
  struct Case {
    TDateTime start;
    int seconds;
    int left, right;
  };
  const Case cases[] = {
      {EncodeTime(12, 0, 0, 0), 3600, 673, 724},  // one hour column
      {EncodeTime(12, 0, 0, 0), 0, 672, 673},     // no length: one pixel
      {EncodeTime(0, 0, 0, 0), 1800, 61, 87},
      {EncodeTime(23, 30, 0, 0), 1800, 61 + 1198, 61 + 1224},  // Round(1198.5) is even
  };
  for (const Case& c : cases) {
    int left = 0, right = 0;
    ASSERT_TRUE(TimeBar::SegmentSpan(45000 + c.start, c.seconds, 50, 1, left, right));
    EXPECT_EQ(left, c.left) << c.start;
    EXPECT_EQ(right, c.right) << c.start;
  }
  // Scrolled past it: not drawn; begun before the visible hours: from their start.
  int left = 0, right = 0;
  EXPECT_FALSE(TimeBar::SegmentSpan(EncodeTime(1, 0, 0, 0), 600, 50, 5, left, right));
  ASSERT_TRUE(TimeBar::SegmentSpan(EncodeTime(1, 30, 0, 0), 3600, 50, 3, left, right));
  EXPECT_EQ(left, 61);
  EXPECT_EQ(right, 61 + 25);
}

TEST(TimeBar, ProgressPositionsSeekByTheFileLength) {
  EXPECT_EQ(TimeBar::ProgressSeconds(200, 400, 600), 300);
  EXPECT_EQ(TimeBar::ProgressSeconds(400, 400, 600), 600);
  EXPECT_EQ(TimeBar::ProgressSeconds(0, 400, 600), 0);
  EXPECT_EQ(TimeBar::ProgressSeconds(200, 0, 600), 0);
}

// A device tree of a layer with five cameras (one device node each) and a
// recorder with channel nodes.
class Player : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  void SetUp() override {
    LanguageIndex = 2;
    ResetTranslationCache();
    auto* layer = new QTreeWidgetItem(&tree, {"Area"});
    layer->setData(0, TREE_ROLE_IMAGE, TREE_IMAGE_LAYER);
    for (int i = 0; i < 5; ++i) {
      auto d = std::make_unique<TNetDVR>();
      d->Host = "127.0.0." + std::to_string(10 + i);
      d->Port = 8000;
      d->DeviceName = "Camera " + std::to_string(i + 1);
      d->ChannelCount = 1;
      cameras.push_back(Node(layer, d.get(), d->DeviceName));
      devices.push_back(std::move(d));
    }
    auto recorder = std::make_unique<TNetDVR>();
    recorder->Host = "127.0.0.30";
    recorder->Port = 8000;
    recorder->DeviceName = "NVR";
    recorder->ChannelCount = 4;
    recorder->ViewMask = 0b0101;  // channels 1 and 3 only
    recorderNode = Node(layer, recorder.get(), "NVR");
    for (int c = 0; c < 4; ++c) {
      auto* channel = new QTreeWidgetItem(recorderNode, {QString("Channel %1").arg(c + 1)});
      channel->setData(0, TREE_ROLE_IMAGE, TREE_IMAGE_CHANNEL);
      channel->setData(0, TREE_ROLE_OBJECT, QVariant::fromValue(reinterpret_cast<quintptr>(recorder.get())));
    }
    devices.push_back(std::move(recorder));
    player = std::make_unique<TfrmLocalPlayer>();
    player->TreeView = &tree;
    player->resize(922, 492);
  }

  static QTreeWidgetItem* Node(QTreeWidgetItem* parent, TNetDVR* d, const std::string& text) {
    auto* node = new QTreeWidgetItem(parent, {QString::fromStdString(text)});
    node->setData(0, TREE_ROLE_IMAGE, TREE_IMAGE_DEVICE);
    node->setData(0, TREE_ROLE_OBJECT, QVariant::fromValue(reinterpret_cast<quintptr>(d)));
    return node;
  }

  // Drags node from the tree onto window w, as the operator does.
  bool DragOnto(QTreeWidgetItem* node, int w) {
    tree.setCurrentItem(node);
    TNetDVR* device = reinterpret_cast<TNetDVR*>(node->data(0, TREE_ROLE_OBJECT).value<quintptr>());
    return gridevents::Drop(player->PreviewFrame->GetChannel(w), TLiveView::DeviceDragData(device));
  }

  ScratchFolder home;
  QTreeWidget tree;
  std::vector<std::unique_ptr<TNetDVR>> devices;
  std::vector<QTreeWidgetItem*> cameras;
  QTreeWidgetItem* recorderNode = nullptr;
  std::unique_ptr<TfrmLocalPlayer> player;
};

TEST_F(Player, TheSameCameraTwiceIsRefused) {
  ASSERT_TRUE(DragOnto(cameras[0], 0));
  EXPECT_EQ(player->PlusData[0].Host, "127.0.0.10");
  EXPECT_EQ(player->PreviewFrame->GetChannel(0)->CameraName(), "Camera 1: Camera 1");
  DragOnto(cameras[0], 1);
  EXPECT_TRUE(player->PlusData[1].Host.empty());
  EXPECT_EQ(player->PreviewFrame->GetChannel(1)->CameraName(), "Please list into the camera.");
  // A channel of a recorder is its own camera; one the role may not see is refused.
  DragOnto(recorderNode->child(2), 1);
  EXPECT_EQ(player->PlusData[1].Channel, 2);
  EXPECT_EQ(player->PlusData[1].Host, "127.0.0.30");
  DragOnto(recorderNode->child(1), 2);
  EXPECT_TRUE(player->PlusData[2].Host.empty());
  // A drop the tree did not start (another device than its selected node) is ignored.
  tree.setCurrentItem(cameras[3]);
  gridevents::Drop(player->PreviewFrame->GetChannel(3), TLiveView::DeviceDragData(devices[4].get()));
  EXPECT_TRUE(player->PlusData[3].Host.empty());
}

TEST_F(Player, PlayNodeInNextWindowWrapsAndSkipsACameraShown) {
  for (int i = 0; i < 4; ++i) player->PlayNodeInNextWindow(cameras[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(player->PlusData[static_cast<std::size_t>(i)].Host, devices[static_cast<std::size_t>(i)]->Host);
  EXPECT_EQ(player->NextWindow, 0);
  EXPECT_EQ(player->PreviewFrame->CurrSelected(), 3);
  player->PlayNodeInNextWindow(cameras[1]);  // shown already: nothing moves
  EXPECT_EQ(player->NextWindow, 0);
  EXPECT_FALSE(player->Placed);
  player->PlayNodeInNextWindow(cameras[4]);  // the fifth replaces the first
  EXPECT_EQ(player->PlusData[0].Host, "127.0.0.14");
  EXPECT_EQ(player->NextWindow, 1);
  EXPECT_EQ(player->PreviewFrame->CurrSelected(), 0);
}

TEST_F(Player, ScalingThenClearSelectionReturnsToTheWholeDay) {
  player->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
  TTimeBarGrid* bar = player->dgFileTimeBar;
  EXPECT_EQ(bar->ColWidth(), 50);
  // A click into the window-name column does nothing.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(30, 40));
  EXPECT_EQ(player->ClickCol, 0);
  EXPECT_FALSE(player->Opening);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(700, 40));  // in the 12:00 column
  EXPECT_EQ(player->ClickCol, 13);
  QTest::mouseClick(player->btnTimeZoom, Qt::LeftButton);
  EXPECT_EQ(bar->ColWidth(), 1200);
  EXPECT_EQ(bar->LeftCol(), 13);
  QTest::mouseClick(player->btnClearBound, Qt::LeftButton);
  EXPECT_EQ(bar->ColWidth(), 50);
  EXPECT_EQ(bar->LeftCol(), 1);
}

TEST_F(Player, SearchingWithoutCamerasChangesNothing) {
  player->ShowPlayerTool(nullptr, true);
  bool told = false;
  // Without the notice library the balloon is a box.
  QTimer::singleShot(0, [&] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      told = true;
      d->reject();
    }
  });
  player->SearchFiles();
  EXPECT_TRUE(told);
  for (const auto& files : player->WindowFiles) EXPECT_TRUE(files.empty());
}

// A port whose snapshots always succeed.
class SnapshotPort : public THikRPC {
 public:
  bool SnapshotJPEG(const std::string&) override {
    ++calls;
    return true;
  }
  int calls = 0;
};

// Without a recording disk (drive 0, or none chosen yet) no snapshot path can
// be made: the snapshot is refused and told before the port is asked, and
// nothing is indexed.
TEST_F(Player, SnapshotsWithoutARecordingDiskAreRefused) {
  auto port = std::make_unique<SnapshotPort>();
  SnapshotPort* snapshots = port.get();
  player->PlayerMgr->GetPlayer(0)->PlayerPort = std::move(port);
  FakeDiskManager disks;
  std::vector<std::string> told;
  player->OnOperation = [&](const std::string& text) { told.push_back(text); };
  ASSERT_TRUE(DragOnto(cameras[0], 0));
  // No disk manager: the command does nothing.
  QTest::mouseClick(player->imgbtnCaptureImage, Qt::LeftButton);
  EXPECT_TRUE(told.empty());
  player->DiskManager = &disks;
  for (BYTE drive : {BYTE{0}, BYTE{200}}) {
    disks.Disk = drive;
    QTest::mouseClick(player->imgbtnCaptureImage, Qt::LeftButton);
  }
  EXPECT_EQ(told, (std::vector<std::string>{"Capture image failed: 127.0.0.10, 1", "Capture image failed: 127.0.0.10, 1"}));
  EXPECT_EQ(snapshots->calls, 0);
  TImageIndex pictures(home.Path + "piData.idx");
  EXPECT_EQ(pictures.Count(), 0);
  SnapshotIndex.reset();
}

}  // namespace
