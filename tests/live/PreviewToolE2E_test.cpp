// The preview tool panel end to end: the PTZ panel's buttons and menus, as
// an operator clicks them, reach emulated devices through the real adapters
// and libraries: a P2P camera's control messages with their exact bytes
// (kept per channel by the camera), and a Hik recorder's PTZ, presets and
// cruise steps.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "components/qytrackbar.h"
#include "core/HikNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/unDVRDataCore.h"
#include "live/PTZFrame_RZN.h"
#include "live/unPTZCore.h"
#include "live/unPrePoint.h"
#include "live/unPreviewTool.h"
#include "platform/HCNetSDK.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/EmulatedDevices.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUid = "VSTMPTZTOOLS00000001";

QAction* ItemOfTag(QMenu* menu, int tag) {
  for (QAction* a : menu->actions())
    if (a->property("tag").toInt() == tag) return a;
  return nullptr;
}

class PreviewToolE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void TearDown() override {
    tool.reset();
    reader.DVR = nullptr;
    p2p.reset();
    hik.reset();
    TIotcNetDVR::Cleanup();
    THikNetDVR::Cleanup();
    emulated.Stop();
  }

  void MakeTool(TNetDVRBase* device) {
    TfrmPreviewTool::THost host;
    host.GetCurrentDirect = [this] { return &reader; };
    host.HasRight = [](int, int) { return true; };
    host.FindDVR = [device, this](const std::string& h, WORD) { return h == reader.Host ? device : nullptr; };
    tool = std::make_unique<TfrmPreviewTool>(host);
    tool->resize(222, 300);
    tool->show();
  }

  ScratchFolder scratch;
  testsupport::EmulatedDevices emulated;
  std::unique_ptr<TIotcNetDVR> p2p;
  std::unique_ptr<THikNetDVR> hik;
  TNetDVRDirect reader;
  std::unique_ptr<TfrmPreviewTool> tool;
};

// Every live-tool message the camera got, in order.
std::vector<devemu::P2PIoCtrl> ToolMessages(const devemu::P2PCamera& cam) {
  static const std::set<std::uint32_t> kTypes = {800, 802, 880, 882, 1536, 1537, 32784, 32786, 16398, 16400, 4097};
  std::vector<devemu::P2PIoCtrl> out;
  for (const auto& m : cam.Received())
    if (kTypes.contains(m.type)) out.push_back(m);
  return out;
}

TEST_F(PreviewToolE2E, EachControlMessageOfThePanelRoundTripsWithItsExactBytes) {
  ASSERT_TRUE(emulated.StartP2PDirectory());
  ASSERT_TRUE(TIotcNetDVR::Init());
  devemu::DeviceConfig c;
  c.channels = 2;
  c.p2p.channelAnswer = 2;
  devemu::Device* dev = emulated.AddP2P(kUid, c);
  ASSERT_NE(dev, nullptr);
  p2p = std::make_unique<TIotcNetDVR>();
  testsupport::PointAt(*p2p, *dev);
  p2p->SetActive(true);
  ASSERT_TRUE(p2p->Active);
  // The window shows the camera's second channel.
  ASSERT_GT(p2p->OpenChannel(1, 0, 0, nullptr), 0);
  reader.DVR = p2p.get();
  reader.Host = kUid;
  reader.Channel = 1;
  MakeTool(p2p.get());
  TfrmPTZPanel* panel = tool->PTZPanel();
  devemu::P2PCamera& cam = *dev->P2P();
  testsupport::BoxCloser boxes(QDialog::Rejected, 10);  // the preset drop-down's "Set successfully!"

  auto click = [](QWidget* w) { return [w] { QTest::mouseClick(w, Qt::LeftButton); }; };
  auto item = [](QMenu* menu, int tag) {
    return [menu, tag] {
      ItemOfTag(menu, tag)->trigger();
      menu->hide();
    };
  };
  auto preset = [this](bool add, int row) {
    return [this, add, row] {
      QTest::mouseClick(add ? tool->PTZPanel()->btnPointAdd : tool->PTZPanel()->btnPointCall, Qt::LeftButton);
      TfrmPrePoint* drop = tool->PrePoint();
      ASSERT_NE(drop, nullptr);
      EXPECT_EQ(drop->btnSet->isVisible(), add);
      EXPECT_EQ(drop->btnCall->isVisible(), !add);
      drop->lvPreSet->setCurrentItem(drop->lvPreSet->topLevelItem(row));
      QTest::mouseClick(add ? drop->btnSet : drop->btnCall, Qt::LeftButton);
      drop->hide();
    };
  };
  using State = devemu::P2PChannelState;
  struct Row {
    const char* what;
    std::function<void()> act;
    std::vector<std::pair<std::uint32_t, Bytes>> sent;  // (type, bytes), all on channel 1
    std::function<bool(const State&)> kept;
    std::function<bool()> shown;
  };
  const Row rows[] = {
      {"quality write", item(panel->pmQuality, 2), {{800, {1, 0, 0, 0, 2, 0, 0, 0}}},
       [](const State& s) { return s.quality == 2; }, [&] { return panel->QualityLevel() == 2; }},
      {"quality read",
       [&] {
         panel->SetQualityLevel(5);
         QTest::mouseClick(panel->btnLED, Qt::LeftButton);
         panel->pmQuality->hide();
       },
       {{802, {1, 0, 0, 0, 0, 0, 0, 0}}}, nullptr,
       [&] { return panel->QualityLevel() == 2 && ItemOfTag(panel->pmQuality, 2)->isChecked(); }},
      {"mirror up/down on", click(panel->btnMirrorUpDown),
       {{882, {1, 0, 0, 0, 0, 0, 0, 0}}, {880, {1, 0, 0, 0, 1, 0, 0, 0}}}, [](const State& s) { return s.mirror == 1; },
       nullptr},
      {"mirror left/right on", click(panel->btnMirrorLeftRight),
       {{882, {1, 0, 0, 0, 0, 0, 0, 0}}, {880, {1, 0, 0, 0, 3, 0, 0, 0}}}, [](const State& s) { return s.mirror == 3; },
       nullptr},
      {"mirror up/down off keeps left/right", click(panel->btnMirrorUpDown),
       {{882, {1, 0, 0, 0, 0, 0, 0, 0}}, {880, {1, 0, 0, 0, 2, 0, 0, 0}}}, [](const State& s) { return s.mirror == 2; },
       nullptr},
      {"horizontal patrol on", click(panel->btnHPatrol), {{1536, {1, 0, 0, 0, 1, 0, 0, 0}}},
       [](const State& s) { return s.patrolling && s.patrolDirection == 1; }, nullptr},
      {"horizontal patrol off", click(panel->btnHPatrol), {{1537, {1, 0, 0, 0, 0, 0, 0, 0}}},
       [](const State& s) { return !s.patrolling; }, nullptr},
      {"vertical patrol on", click(panel->btnVPatrol), {{1536, {1, 0, 0, 0, 0, 0, 0, 0}}},
       [](const State& s) { return s.patrolling && s.patrolDirection == 0; }, nullptr},
      {"speed read", click(panel->btnSpeed), {{32786, {0, 0, 0, 0}}}, nullptr,
       [&] { return panel->SpeedLevel() == 1 && panel->tbSpeed->Position() == 66; }},
      {"speed write", item(panel->pmSpeed, 0),
       {{32786, {0, 0, 0, 0}}, {32784, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
       [](const State& s) { return s.speed == 0 && s.cruiseNumber == 1; },
       [&] { return panel->SpeedLevel() == 0 && panel->tbSpeed->Position() == 33; }},
      {"IR read", click(panel->btnIR), {{16398, {0, 0, 0, 0}}}, nullptr, [&] { return panel->IRMode() == 0; }},
      {"IR write", item(panel->pmIR, 2), {{16400, {2, 0, 0, 0, 0, 0, 0, 0}}},
       [](const State& s) { return s.irMode == 2; }, nullptr},
      {"preset set", preset(true, 2), {{4097, {10, 2, 0, 0, 0, 1, 0, 0}}},
       [](const State& s) { return s.presets == std::vector<int>{2}; }, nullptr},
      {"preset call", preset(false, 7), {{4097, {12, 7, 0, 0, 0, 1, 0, 0}}},
       [](const State& s) { return s.calledPreset == 7; }, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::size_t before = ToolMessages(cam).size();
    row.act();
    ASSERT_TRUE(WaitUntil([&] { return ToolMessages(cam).size() >= before + row.sent.size(); }, 5000));
    const auto got = ToolMessages(cam);
    ASSERT_EQ(got.size(), before + row.sent.size());
    for (std::size_t i = 0; i < row.sent.size(); ++i) {
      EXPECT_EQ(got[before + i].channel, 1) << "the camera channel's own slot";
      EXPECT_EQ(got[before + i].type, row.sent[i].first);
      EXPECT_EQ(got[before + i].data, row.sent[i].second);
    }
    if (row.kept) {
      EXPECT_TRUE(WaitUntil([&] { return row.kept(cam.ChannelState(1)); }, 30000));
    }
    if (row.shown) {
      EXPECT_TRUE(row.shown());
    }
  }
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Set successfully!"});
  EXPECT_EQ(cam.ChannelState(0).mirror, 0) << "the other channel keeps its own values";
  EXPECT_EQ(cam.ChannelState(0).quality, 3);
}

TEST_F(PreviewToolE2E, AnswersThatFailOrDoNotComeChangeNothing) {
  ASSERT_TRUE(emulated.StartP2PDirectory());
  ASSERT_TRUE(TIotcNetDVR::Init());
  devemu::Device* dev = emulated.AddP2P(kUid);
  ASSERT_NE(dev, nullptr);
  p2p = std::make_unique<TIotcNetDVR>();
  testsupport::PointAt(*p2p, *dev);
  p2p->SetActive(true);
  ASSERT_TRUE(p2p->Active);
  p2p->SetCommandTimeout(300);
  reader.DVR = p2p.get();
  reader.Host = kUid;
  MakeTool(p2p.get());
  TfrmPTZPanel* panel = tool->PTZPanel();
  devemu::P2PCamera& cam = *dev->P2P();
  // No answer to the mirror read: nothing is written.
  cam.SetSettingSilent(882, true);
  QTest::mouseClick(panel->btnMirrorUpDown, Qt::LeftButton);
  EXPECT_TRUE(cam.Received(880).empty());
  EXPECT_EQ(TfrmPreviewTool::GetMirror(p2p.get(), 0), -1);
  // A refused quality leaves the menu as it was.
  panel->SetQualityLevel(3);
  cam.SetSettingFails(800, true);
  int level = 1;
  tool->QualityRequest(panel, false, level);
  EXPECT_EQ(panel->QualityLevel(), 3);
  EXPECT_EQ(cam.ChannelState(0).quality, 3);
  // A short answer to the PTZ parameters is no answer: the speed stays.
  cam.SetSettingFails(32786, true);
  panel->SetSpeedLevel(1);
  level = 0;
  tool->SpeedRequest(panel, false, level);
  EXPECT_TRUE(cam.Received(32784).empty());
  level = 5;
  tool->SpeedRequest(panel, true, level);
  EXPECT_EQ(level, -1);
  EXPECT_EQ(panel->SpeedLevel(), 1);
}

TEST_F(PreviewToolE2E, PresetFortyThePadAndACruiseTrackReachAHikRecorder) {
  ASSERT_TRUE(THikNetDVR::Init());
  devemu::DeviceConfig c;
  c.channels = 2;
  devemu::Device* dev = emulated.Add(c);
  ASSERT_NE(dev, nullptr);
  hik = std::make_unique<THikNetDVR>();
  testsupport::PointAt(*hik, *dev);
  hik->SetActive(true);
  ASSERT_TRUE(hik->Active);
  reader.DVR = hik.get();
  reader.Host = dev->Host();
  reader.Channel = 1;
  MakeTool(hik.get());
  TfrmPTZPanel* panel = tool->PTZPanel();

  QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
  panel->sePoint->SetValue(40);
  QTest::mouseClick(panel->lb2, Qt::LeftButton);  // Add
  ASSERT_TRUE(WaitUntil([&] { return !dev->PresetOps().empty(); }, 5000));
  const devemu::PresetOp op = dev->PresetOps().front();
  EXPECT_EQ(op.channel, 2);
  EXPECT_EQ(op.command, HIK_PTZ_SET_PRESET);
  EXPECT_EQ(op.preset, 40u) << "row 40 goes out as the device's preset 40";

  QTest::mouseClick(panel->lbClose, Qt::LeftButton);
  QTest::mousePress(panel->btnUp, Qt::LeftButton);
  QTest::mouseRelease(panel->btnUp, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return dev->PtzMoves().size() >= 2; }, 5000));
  EXPECT_EQ(dev->PtzMoves()[0].command, HIK_PTZ_TILT_UP);
  EXPECT_EQ(dev->PtzMoves()[0].stop, 0u);
  EXPECT_EQ(dev->PtzMoves()[1].stop, 1u);

  // A saved track runs on the device channel: its presets are called in turn.
  TCruiseMgr tracks;
  tracks.Host = reader.Host;
  tracks.Channel = 1;
  tracks.GetNode(1)->SetPointsText("004001006001");
  ASSERT_TRUE(tracks.SaveToFile());
  QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
  panel->seCruise->SetValue(2);
  QTest::mouseClick(panel->lbStart, Qt::LeftButton);
  auto calls = [&] {
    std::vector<std::uint32_t> presets;
    for (const auto& p : dev->PresetOps())
      if (p.command == HIK_PTZ_GOTO_PRESET) presets.push_back(p.preset);
    return presets;
  };
  ASSERT_TRUE(WaitUntil([&] { return calls().size() >= 2; }, 6000));
  EXPECT_EQ(calls()[0], 5u);
  EXPECT_EQ(calls()[1], 7u);
  QTest::mouseClick(panel->lbStop, Qt::LeftButton);
  EXPECT_EQ(hik->GetChannel(1)->Cruise, nullptr);
}

}  // namespace
