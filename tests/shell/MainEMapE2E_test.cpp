// The e-map from the main window: an alarm input whose rule shows the e-map
// opens the viewer with the camera's node blinking, and a double click on
// the node opens the camera's live video in the popup window.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "compat/paths.h"
#include "core/AlarmClass.h"
#include "core/Device.h"
#include "emap/EMapCore.h"
#include "emap/unMapCore.h"
#include "emap/unMapEditor.h"
#include "emulator/DeviceEmulator.h"
#include "live/wsPopupVideo.h"
#include "shell/Main.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

class MainEMapE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void TearDown() override {
    MainWindowOverEmulator::TearDown();
    FreeMapData();
  }

  // One emulated Hik camera, a rule for its alarm input 0 that shows the
  // e-map, and a map with the camera's node on it.
  void WriteHome() {
    devemu::DeviceConfig cfg;
    cfg.host = "127.0.0.2";
    cfg.port = 0;
    cfg.channels = 1;
    cfg.alarmIn = 1;
    cfg.fps = 10;
    cfg.name = "MAPCAM";
    device = emulated.Emulator().AddDevice(cfg);
    ASSERT_NE(device, nullptr);
    std::filesystem::create_directories(compat::AppPath() + "data/Map");
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    testsupport::ListDevice(*layer, *device, "Gate");
    ASSERT_TRUE(devices.DeviceFile()->Save());

    TAlarmTaskMgr rules(nullptr);
    TAlarmTask* task = rules.AddTask();
    task->Host = device->Host();
    task->Port = device->Port();
    task->AlarmChannel = 0;
    TAlarmDef* rule = task->AddDef();
    rule->In.Type = AlarmKindExternal;
    rule->Out.EMap = 1;
    ASSERT_EQ(rules.SaveToFile(), 1);

    const std::string folder = TfrmMapEditor::MapFolder();
    QImage floor(640, 400, QImage::Format_RGB32);
    floor.fill(QColor(235, 235, 220));
    floor.save(QString::fromStdString(folder + "floor.jpg"));
    std::ofstream(folder + "map.dat") << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\">"
                                         "<I1 NodeId=\"10000\" NodeType=\"0\" NodePic=\"6\" X=\"300\" Y=\"200\"/></Root>";
    TMapData store(folder);
    TMapNode node;
    node.NodeId = 10000;
    node.MapId = 0;
    node.NodeType = 1;
    node.NodeValue = 0;
    node.Site = device->Host();
    node.Port = device->Port();
    ASSERT_TRUE(store.WriteNode(node));
  }

  devemu::Device* device = nullptr;
};

TEST_F(MainEMapE2E, AnAlarmShowsTheMapWithItsCameraBlinkingAndADoubleClickPlaysIt) {
  WriteHome();
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  ASSERT_TRUE(testsupport::AlarmsArmed(*window, *device));
  device->RaiseAlarm(devlink::kAlarmInput, 0);
  ASSERT_TRUE(WaitUntil([&] { return window->MapViewer && window->MapViewer->isVisible(); }, 10000));
  TfrmMapEditor* viewer = window->MapViewer;
  ASSERT_TRUE(WaitUntil([&] { return viewer->Page()->Alarming(); }, 5000));
  EXPECT_FALSE(viewer->actSaveMap->isVisible()) << "the viewer shows no editing actions";
  QWidget* node = viewer->Page()->NodeByIndex(0)->Control;
  bool hidden = false;
  ASSERT_TRUE(WaitUntil(
      [&] {
        hidden = hidden || !node->isVisible();
        return hidden && node->isVisible();
      },
      5000))
      << "the alarmed node blinks";

  QTest::mouseDClick(node, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_TRUE(WaitUntil([&] { return window->frmPopupVideo && window->frmPopupVideo->isVisible(); }, 5000));
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto frame = window->frmPopupVideo->pnShow->NewestFrame();
        return frame != nullptr && window->frmPopupVideo->pnShow->FramesPainted() > 0;
      },
      20000))
      << "the camera's live video plays";
}

}  // namespace
