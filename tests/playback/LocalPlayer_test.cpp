// The local player without devices: the time bar's three pixel mappings and
// its segments, the progress bar's seek, and the cameras dropped on its
// windows (the same camera twice, a camera the role may not see, the next
// window filled in turn).
#include "playback/unLocalPlayer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTime>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "compat/datetime.h"
#include "compat/library.h"
#include "core/Device.h"
#include "components/QyStdCtrls.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "core/SkinData.h"
#include "core/hikRPCore.h"
#include "tests/core/FakeDiskManager.h"
#include "tests/live/GridEvents.h"
#include "playback/unPlayerTool.h"
#include "components/QyCalendar.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

TEST(TimeBar, CursorClickAndTipMapPixelsAsTheBarDraws) {
  // Hour h begins h * 51 pixels into the hour area (x = 61): 12:00 at 673.
  EXPECT_EQ(TimeBar::CursorX(0.5, 50, 1), 673);
  EXPECT_EQ(TimeBar::CursorX(0.25, 50, 1), 61 + 306);
  // A click means the middle of its pixel, 3600 / 51 seconds wide.
  EXPECT_DOUBLE_EQ(TimeBar::ClickFraction(673, 50, 1), 612.5 / 1224);
  EXPECT_EQ(FormatDateTime("HH:MM:SS.ZZZ", TimeBar::ClickFraction(673, 50, 1)), "12:00:35.294");
  EXPECT_DOUBLE_EQ(TimeBar::TipFraction(673, 50, 1), TimeBar::ClickFraction(673, 50, 1));
  // Scrolled by two hour columns: everything moves by 2 * 51 pixels.
  EXPECT_EQ(TimeBar::CursorX(0.5, 50, 3), 673 - 102);
  EXPECT_DOUBLE_EQ(TimeBar::ClickFraction(571, 50, 3), 612.5 / 1224);
  // Zoomed into 11:00 (an hour 1200 pixels wide): 11:14:26 lies 866 seconds,
  // 288.9 pixels, into the hour, as the tip and a click there say.
  EXPECT_EQ(TimeBar::CursorX(EncodeTime(11, 14, 26, 0), 1200, 12), 61 + 288);
  EXPECT_EQ(FormatDateTime("HH:MM:SS", TimeBar::TipFraction(61 + 289, 1200, 12)), "11:14:27");
  // Beyond the day's last pixel: its last moment, never the next day.
  EXPECT_LT(TimeBar::ClickFraction(61 + 2000, 50, 1), 1.0);
}

// At any scale and scroll, the pixel a click hits is the one the cursor of
// that moment takes, and a file beginning in that pixel (before the clicked
// moment, so that the click plays it) is drawn from there.
TEST(TimeBar, ClickCursorAndSegmentsAgreeOnEveryPixel) {
  struct Scale {
    int w, leftCol;
  };
  for (const Scale& sc : {Scale{50, 1}, Scale{50, 4}, Scale{40, 1}, Scale{36, 9}, Scale{1200, 12}, Scale{960, 24}}) {
    const int lastX = 61 + std::min(24 * (sc.w + 1) - (sc.w + 1) * (sc.leftCol - 1), 1400) - 1;
    for (int x = 61; x <= lastX; ++x) {
      const double f = TimeBar::ClickFraction(x, sc.w, sc.leftCol);
      ASSERT_EQ(TimeBar::CursorX(f, sc.w, sc.leftCol), x) << "w " << sc.w << " left " << sc.leftCol;
      int left = 0, right = 0;
      const double quarterPixel = 0.25 / (24.0 * (sc.w + 1));
      ASSERT_TRUE(TimeBar::SegmentSpan(45000 + f - quarterPixel, 60, sc.w, sc.leftCol, left, right));
      ASSERT_EQ(left, x) << "w " << sc.w << " left " << sc.leftCol;
    }
  }
}

// The hour columns take the default width where the day fits, narrower
// ones where it does not, down to a width their labels still fit.
TEST(TimeBar, TheDayFitsTheBarDownToTheNarrowestColumns) {
  EXPECT_EQ(TimeBar::FitColWidth(1400), 50);
  EXPECT_EQ(TimeBar::FitColWidth(61 + 24 * 51), 50);
  EXPECT_EQ(TimeBar::FitColWidth(61 + 24 * 51 - 1), 49);
  EXPECT_EQ(TimeBar::FitColWidth(1100), 42);
  EXPECT_EQ(TimeBar::FitColWidth(400), TimeBar::kMinW);
}

TEST(TimeBar, SegmentsCoverTheirFilesSeconds) {
  struct Case {
    TDateTime start;
    int seconds;
    int left, right;
  };
  const Case cases[] = {
      {EncodeTime(12, 0, 0, 0), 3600, 673, 724},  // one hour column
      {EncodeTime(12, 0, 0, 0), 0, 673, 674},     // no length: the pixel it begins in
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

  // A recording of cameras[camera] in the file index: manual (yellow on the
  // bar), its start and length in its name as the recording engine names it.
  std::string Record(int camera, TDateTime start, int seconds) {
    TFileNameData name;
    name.Disk = 'D';
    name.Host = devices[static_cast<std::size_t>(camera)]->Host;
    name.Channel = 0;
    name.Type = 2;
    name.StartTime = start;
    name.Seq = seconds;
    name.Ext = "mp4";
    TFileIndexData row;
    row.DT = start;
    row.LOGHOST = name.Host;
    row.SNO = 0;
    row.TYPE = 2;
    row.FILE = MakeRecordFileName("FDB", name);
    TFileIndex index(home.Path + "fiData.idx");
    EXPECT_TRUE(index.AddFile(row));
    return row.FILE;
  }

  // The search panel on day, then cameras 0.. dropped on windows 0.. (each
  // drop searches its window's files).
  void DropCamerasFor(TDateTime day, int count) {
    player->ShowPlayerTool(nullptr, true);
    player->PlayerTool->Calendar->SetDate(day);
    for (int i = 0; i < count; ++i) ASSERT_TRUE(DragOnto(cameras[static_cast<std::size_t>(i)], i));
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
  player->resize(1300, 600);  // the day fits at the default scale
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

// The search panel docked with the skin's search picture, wider than the
// button's own: a click anywhere on the button, found under the pointer as
// the window system finds it, searches.
TEST_F(Player, EveryPointOfTheSearchButtonTakesTheClick) {
  QImage picture(80, 25, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  ASSERT_TRUE(picture.save(QString::fromStdString(home.Path + "searchfile.png")));
  const std::string skin = SkinPath;
  SkinPath = home.Path;
  QWidget panel;
  new QVBoxLayout(&panel);
  panel.resize(226, 420);
  player->ShowPlayerTool(&panel, true);
  SkinPath = skin;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  TImgBtn* search = player->PlayerTool->btnSearchFile;
  ASSERT_EQ(search->size(), QSize(80, 25));
  int searches = 0;
  player->PlayerTool->OnSearch = [&](QObject*) { ++searches; };
  int points = 0;
  for (int x = 1; x < search->width(); x += 6) {
    for (int y = 1; y < search->height(); y += 6) {
      const QPoint at = search->mapTo(&panel, QPoint(x, y));
      EXPECT_EQ(panel.childAt(at), search) << x << "," << y;
      QTest::mouseClick(panel.windowHandle(), Qt::LeftButton, {}, at);
      ++points;
    }
  }
  EXPECT_EQ(searches, points);
  player->ShowPlayerTool(nullptr, false);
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

// A port that opens whatever it is given and remembers what and from which
// second; the players of every window get one.
class OpeningPort : public THikRPC {
 public:
  struct Open {
    std::string file;
    int from = 0;
  };
  explicit OpeningPort(std::vector<Open>* opens, std::mutex* lock) : opens_(opens), lock_(lock) {}
  bool OpenFile(const std::string& fileName) override {
    FileName = fileName;
    Opened = true;
    std::lock_guard g(*lock_);
    opens_->push_back({fileName, 0});
    return true;
  }
  bool SetPlayedTimeEx(int seconds) override {
    std::lock_guard g(*lock_);
    if (!opens_->empty()) opens_->back().from = seconds;
    return true;
  }
  bool CloseFile(bool) override {
    const bool was = Opened;
    Opened = false;
    return was;
  }
  bool Play() override { return true; }
  bool Stop() override { return true; }

 private:
  std::vector<Open>* opens_;
  std::mutex* lock_;
};

class PlayerOverIndex : public Player {
 protected:
  void SetUp() override {
    Player::SetUp();
    // The notices over the windows go to the recording notification library.
    std::filesystem::copy_file(FAKE_NOTEWND_FILE, home.Path + "libNotewnd.so");
    ASSERT_NE(InitNotifyWindow(0, nullptr), 0);
    notewnd = compat::LoadLibrary("Notewnd.dll");
    takeCalls = reinterpret_cast<const char* (*)()>(compat::GetProcAddress(notewnd, "FakeNotewnd_TakeCalls"));
    ASSERT_NE(takeCalls, nullptr);
    for (int i = 0; i < TfrmLocalPlayer::kWindows; ++i) {
      auto port = std::make_unique<OpeningPort>(&opens[static_cast<std::size_t>(i)], &lock);
      port->SetPort(i);
      player->PlayerMgr->GetPlayer(i)->PlayerPort = std::move(port);
    }
  }

  void TearDown() override {
    player.reset();
    InitNotifyWindow(-1, nullptr);
    if (notewnd != nullptr) compat::FreeLibrary(notewnd);
  }

  // What the windows told since the last look.
  std::string Told() { return takeCalls(); }

  std::vector<OpeningPort::Open> OpensOf(int window) {
    std::lock_guard g(lock);
    return opens[static_cast<std::size_t>(window)];
  }

  // The x of the moment t of the day in the bar as it stands.
  int XOf(TDateTime t) {
    return TimeBar::CursorX(t - std::trunc(t), player->dgFileTimeBar->ColWidth(), player->dgFileTimeBar->LeftCol());
  }

  void ClickBar(int x) { QTest::mouseClick(player->dgFileTimeBar, Qt::LeftButton, {}, QPoint(x, 40)); }

  static void MoveOver(QWidget* w, QPoint at) {
    QMouseEvent e(QEvent::MouseMove, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }

  const TDateTime kDay = EncodeDate(2026, 3, 14);
  std::mutex lock;
  std::array<std::vector<OpeningPort::Open>, TfrmLocalPlayer::kWindows> opens;
  compat::HMODULE notewnd = nullptr;
  const char* (*takeCalls)() = nullptr;
};

// A 75-second recording from 11:14:26, at the default scale, at narrower bars
// whose day fits with narrower hours, and zoomed into its hour: the first and
// last pixels of its block are its start and end to within a pixel's
// seconds, by the tip's time there and by the moment a click there plays,
// which always lies within the recording.
TEST_F(PlayerOverIndex, ABlockAndAClickOnItAgreeWithTheRecordingsTimesAtEveryScale) {
  const TDateTime start = kDay + EncodeTime(11, 14, 26, 0);
  const std::string file = Record(0, start, 75);
  DropCamerasFor(kDay, 1);
  ASSERT_EQ(player->WindowFiles[0].size(), 1u);
  player->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
  TTimeBarGrid* bar = player->dgFileTimeBar;
  const double startSecond = (start - kDay) * 86400, endSecond = startSecond + 75;
  auto secondOf = [&](TDateTime t) { return (t - kDay) * 86400; };
  for (int width : {1300, 1100, 1000, 900}) {
    for (bool zoomed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "bar " << width << (zoomed ? " zoomed" : ""));
      player->resize(width, 600);
      QCoreApplication::processEvents();
      ASSERT_EQ(bar->width(), width);
      if (zoomed) {
        ClickBar(XOf(start + EncodeTime(0, 0, 30, 0)));
        QTest::mouseClick(player->btnStopAll, Qt::LeftButton);
        QTest::mouseClick(player->btnTimeZoom, Qt::LeftButton);
        ASSERT_EQ(bar->LeftCol(), 12);
      }
      const int w = bar->ColWidth();
      ASSERT_EQ(w, TimeBar::FitColWidth(width) * (zoomed ? TimeBar::kZoom : 1));
      const double pixel = 3600.0 / (w + 1);
      // The block in window row 1, the cursor (which may sit on it) out of the way.
      player->CursorX = 0;
      const QImage image = bar->grab().toImage();
      const int y = TimeBar::kRowHeight + 1 + TimeBar::kRowHeight / 2;
      int first = -1, last = -1;
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(Qt::yellow)) {
          if (first < 0) first = x;
          last = x;
        }
      ASSERT_GE(first, 0) << "no block";
      EXPECT_NEAR((last - first + 1) * pixel, 75, pixel);
      for (auto [x, real] : {std::pair{first, startSecond}, std::pair{last, endSecond}}) {
        MoveOver(bar, QPoint(x, 40));
        const QTime tip = QTime::fromString(player->lbCurrTime->text(), "HH:mm:ss");
        ASSERT_TRUE(tip.isValid()) << player->lbCurrTime->text().toStdString();
        EXPECT_NEAR(tip.msecsSinceStartOfDay() / 1000.0, real, pixel + 1) << "tip at " << x;
        ClickBar(x);
        const double clicked = secondOf(player->PlayTime);
        EXPECT_NEAR(clicked, real, pixel) << "click at " << x;
        EXPECT_GE(clicked, startSecond) << "click at " << x;
        EXPECT_LT(clicked, endSecond) << "click at " << x;
        const auto played = OpensOf(0);
        ASSERT_FALSE(played.empty());
        EXPECT_EQ(played.back().file, file);
        EXPECT_NEAR(played.back().from, clicked - startSecond, 1);
      }
      if (zoomed) QTest::mouseClick(player->btnTimeZoom, Qt::LeftButton);
    }
  }
  EXPECT_EQ(Told().find("No files found"), std::string::npos);
}

// Toward the bar's right end the tip moves to stay within the bar, but it
// still shows the moment under the pointer, the one a click there plays: to
// the day's last pixel, and that moment beyond it.
TEST_F(PlayerOverIndex, TheTipShowsTheMomentUnderThePointerToTheDaysEnd) {
  player->resize(1300, 600);
  player->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
  TTimeBarGrid* bar = player->dgFileTimeBar;
  auto tip = [&](int x) {
    MoveOver(bar, QPoint(x, 40));
    EXPECT_LE(player->pnTipTime->geometry().right(), bar->geometry().right()) << x;
    return player->lbCurrTime->text().toStdString();
  };
  for (bool zoomed : {false, true}) {
    SCOPED_TRACE(zoomed ? "zoomed into 23:00" : "the whole day");
    if (zoomed) {
      ClickBar(XOf(kDay + EncodeTime(23, 30, 0, 0)));
      QTest::mouseClick(player->btnTimeZoom, Qt::LeftButton);
      ASSERT_EQ(bar->LeftCol(), 24);
    }
    const int w = bar->ColWidth();
    const int dayEnd = TimeBar::kColumn0 + 1 + (25 - bar->LeftCol()) * (w + 1) - 1;
    ASSERT_LT(dayEnd, bar->width() - 1);
    for (int x : {dayEnd - 20, dayEnd - 1}) {
      const std::string shown = tip(x);
      ClickBar(x);
      EXPECT_EQ(shown, FormatDateTime("HH:MM:SS", player->PlayTime)) << x;
    }
    EXPECT_GE(tip(dayEnd), "23:59:00");
    EXPECT_GE(tip(bar->width() - 1), "23:59:00") << "beyond the day";
  }
}

// Between recordings a click plays the next one after the clicked moment,
// in every window that has it then, and the play button its window's next;
// after the last one both tell there is none and nothing plays.
TEST_F(PlayerOverIndex, BetweenRecordingsTheNextOnePlaysOrTheOperatorIsTold) {
  const std::string a = Record(0, kDay + EncodeTime(10, 0, 0, 0), 600);
  const std::string b = Record(0, kDay + EncodeTime(10, 30, 0, 0), 300);
  const std::string c = Record(1, kDay + EncodeTime(10, 20, 0, 0), 120);
  DropCamerasFor(kDay, 2);
  player->resize(1300, 600);
  player->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(player.get()));
  Told();

  // 10:15: no window has a recording; window 2's of 10:20 is the next.
  ClickBar(XOf(kDay + EncodeTime(10, 15, 0, 0)));
  EXPECT_NEAR(player->PlayTime, kDay + EncodeTime(10, 20, 0, 0), 1e-8);
  EXPECT_EQ(player->CursorX, XOf(kDay + EncodeTime(10, 20, 0, 0)));
  ASSERT_EQ(OpensOf(1).size(), 1u);
  EXPECT_EQ(OpensOf(1)[0].file, c);
  EXPECT_EQ(OpensOf(1)[0].from, 0);
  EXPECT_TRUE(OpensOf(0).empty()) << "window 1 has nothing at 10:20";
  EXPECT_EQ(player->PlayTag(), 1);

  // Stopped there, "Play" plays window 1's next: that of 10:30.
  ASSERT_EQ(player->PreviewFrame->CurrSelected(), 0);
  QTest::mouseClick(player->btnStop, Qt::LeftButton);
  ASSERT_EQ(player->PlayTag(), 0);
  QTest::mouseClick(player->btnPlay, Qt::LeftButton);
  ASSERT_EQ(OpensOf(0).size(), 1u);
  EXPECT_EQ(OpensOf(0)[0].file, b);
  EXPECT_NEAR(player->PlayTime, kDay + EncodeTime(10, 30, 0, 0), 1e-8);
  EXPECT_EQ(player->PlayTag(), 1);
  EXPECT_EQ(Told().find("No files found"), std::string::npos);

  // 10:45: nothing is recorded from then on.
  ClickBar(XOf(kDay + EncodeTime(10, 45, 0, 0)));
  // Over the selected window, as the page tells its other notices.
  const std::string told = Told();
  EXPECT_NE(told.find("message"), std::string::npos) << told;
  EXPECT_NE(told.find(" No files found "), std::string::npos) << told;
  EXPECT_EQ(player->PlayTag(), 0) << "the play button offers play";
  EXPECT_EQ(OpensOf(0).size(), 1u);
  EXPECT_EQ(OpensOf(1).size(), 1u);
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(player->PlayerMgr->GetPlayer(i)->PlayerPort->Opened) << i;
  QTest::mouseClick(player->btnPlay, Qt::LeftButton);
  EXPECT_NE(Told().find(" No files found "), std::string::npos);
  EXPECT_EQ(player->PlayTag(), 0);
  EXPECT_EQ(OpensOf(0).size(), 1u);

  // Before the day's first recording: the first plays.
  ClickBar(XOf(kDay + EncodeTime(9, 0, 0, 0)));
  ASSERT_EQ(OpensOf(0).size(), 2u);
  EXPECT_EQ(OpensOf(0)[1].file, a);
  EXPECT_EQ(player->PlayTag(), 1);
}

}  // namespace
