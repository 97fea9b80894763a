// The e-map from the main window: an alarm input whose rule shows the e-map
// opens the viewer with the camera's node blinking, and a double click on
// the node opens the camera's live video in the popup window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <memory>

#include "compat/paths.h"
#include "core/AlarmClass.h"
#include "core/Device.h"
#include "core/MessageHelpers.h"
#include "emap/EMapCore.h"
#include "emap/unMapCore.h"
#include "emap/unMapEditor.h"
#include "emulator/DeviceEmulator.h"
#include "live/wsPopupVideo.h"
#include "shell/Main.h"
#include "setup/unAllSetup.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/Files.h"
#include "tests/support/MainWindowSupport.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

// Both tests start from a home folder written to disk before the window exists: a device file with
// one emulated camera, an alarm rule and a map folder. WriteHome therefore has to run before the
// main window opens. One test then works from the device end, raising an alarm and following it
// through the viewer to the popup. The other spoils two map files between WriteHome and the
// window's start, then reads the boxes the map page raises while the map is opened, saved and
// dropped on.
class MainEMapE2E : public testsupport::MainWindowOverEmulator {
 protected:
  void TearDown() override {
    MainWindowOverEmulator::TearDown();
    // The map data goes after the base class's teardown, so it is still there while that runs.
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
    // Neither QImage::save nor an ofstream creates a folder, so it has to exist before the map
    // files are written.
    std::filesystem::create_directories(compat::AppPath() + "data/Map");
    TDeviceManager devices(compat::AppPath() + "DevData.xml");
    TLayer* layer = devices.AddLayer(true);
    layer->Name = "Area";
    testsupport::ListDevice(*layer, *device, "Gate");
    ASSERT_TRUE(devices.DeviceFile()->Save());

    TAlarmTaskMgr rules(nullptr);
    TAlarmTask* task = rules.AddTask();
    // Host and port are read back from the device and not from cfg, here and for the map node, so
    // that rule, node and emulated camera agree.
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
    // map.dat only places node 10000, at 300,200 within the 640 by 400 picture. Which camera it
    // stands for is in the record written through TMapData below, joined to it by the same NodeId.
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
  // The alarm is raised just once, so the window has to be armed first.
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
        // The flag remembers across polls that the node was once hidden. Polls seeing visible,
        // hidden, visible pass on the third; a node that stays visible, or vanishes for good, runs
        // into the timeout. Passing also leaves the node visible for the double click.
        hidden = hidden || !node->isVisible();
        return hidden && node->isVisible();
      },
      5000))
      << "the alarmed node blinks";

  QTest::mouseDClick(node, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_TRUE(WaitUntil([&] { return window->frmPopupVideo && window->frmPopupVideo->isVisible(); }, 5000));
  ASSERT_TRUE(WaitUntil(
      [&] {
        // A frame at hand is not yet one on screen, so a painted one is asked for too.
        auto frame = window->frmPopupVideo->pnShow->NewestFrame();
        return frame != nullptr && window->frmPopupVideo->pnShow->FramesPainted() > 0;
      },
      20000))
      << "the camera's live video plays";
}

// The setup page's e-map opened from the tools menu over a map whose
// picture is noise and whose MapInfo.ini is a folder: each is told by name,
// the map keeps its node, and Save Map says why nothing is saved. With a
// picture chosen, the camera dropped on the map keeps the folder aside,
// says where, and is bound in a new MapInfo.ini.
TEST_F(MainEMapE2E, TheMapPageTellsAnUnreadablePictureAndBindingsAndKeepsTheBindingsAside) {
  WriteHome();
  const std::string folder = TfrmMapEditor::MapFolder();
  ASSERT_TRUE(compat::AtomicWriteFile(folder + "floor.jpg", testsupport::NoiseBytes(8192)));
  // A folder cannot be created over a regular file, so the bindings WriteHome saved go first. The
  // inner folder shows later whether the whole tree was kept.
  std::filesystem::remove(folder + "MapInfo.ini");
  std::filesystem::create_directories(folder + "MapInfo.ini/inner");
  const std::string map = testsupport::ReadFile(folder + "map.dat");
  ASSERT_TRUE(testsupport::OpenMainWindow(window));
  // Without the notification library the page's notices come as boxes,
  // which are read here.
  InitNotifyWindow(-1, nullptr);
  // The closer has to be in place before the action runs, since opening the page already raises
  // the boxes.
  testsupport::BoxCloser boxes;
  for (QAction* a : window->pmOper->actions())
    if (a->objectName() == "actMapEditor") a->trigger();
  ASSERT_NE(window->frmAllSetup, nullptr);
  auto* editor = qobject_cast<TfrmMapEditor*>(window->frmAllSetup->FrontPage());
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return boxes.texts.size() >= 2; }, 5000));
  // rfind from position 0 tests for a prefix, which leaves the reason in the brackets open. The
  // picture's box comes before the one for the bindings.
  EXPECT_EQ(boxes.texts[0].rfind("The map picture " + folder + "floor.jpg cannot be read (", 0), 0u) << boxes.texts[0];
  EXPECT_EQ(boxes.texts[1], folder + "MapInfo.ini cannot be read (a folder stands in its place): the nodes show the "
                                     "map's own names, and it is kept aside when a new one is saved in its place.");
  EXPECT_EQ(editor->Page()->NodeCount(), 1);

  QTest::mouseClick(editor->tbMap->widgetForAction(editor->actEditorMode), Qt::LeftButton);
  boxes.texts.clear();
  QTest::mouseClick(editor->tbMap->widgetForAction(editor->actSaveMap), Qt::LeftButton);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_TRUE(boxes.texts[0].ends_with("): the map is not saved.")) << boxes.texts[0];
  // The refused save has touched neither the map file nor the folder in the place of the bindings.
  EXPECT_EQ(testsupport::ReadFile(folder + "map.dat"), map);
  EXPECT_TRUE(std::filesystem::is_directory(folder + "MapInfo.ini"));

  QImage plan(640, 400, QImage::Format_RGB32);
  plan.fill(Qt::white);
  ASSERT_TRUE(plan.save(QString::fromStdString(folder + "plan.jpg")));
  // A readable picture lifts the refusal, so the drop below can save.
  ASSERT_TRUE(editor->Page()->SetMapPicture(0, folder + "plan.jpg"));
  QTreeWidgetItem* camera = editor->tvCamera->topLevelItem(0);
  while (camera != nullptr && camera->childCount() > 0) camera = camera->child(0);
  ASSERT_NE(camera, nullptr);
  editor->tvCamera->setCurrentItem(camera);
  // mimeData hands its object to the caller, while the drag events only point to it, so it has to
  // outlive both.
  std::unique_ptr<QMimeData> mime(editor->tvCamera->model()->mimeData({editor->tvCamera->currentIndex()}));
  QWidget* picture = editor->Page()->Picture();
  boxes.texts.clear();
  QDragEnterEvent enter(QPoint(100, 120), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(picture, &enter);
  QDropEvent drop(QPointF(100, 120), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
  // sendEvent returns after the drop is handled, so files and boxes can be checked at once.
  QApplication::sendEvent(picture, &drop);
  const auto copies = testsupport::BadCopies(folder);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(copies[0] / "inner")) << "the folder is kept whole";
  EXPECT_EQ(boxes.texts, std::vector<std::string>{folder + "MapInfo.ini could not be read: it is kept as " +
                                                  copies[0].string() + ", and a new one is saved in its place."});
  EXPECT_EQ(editor->Page()->NodeCount(), 2);
  // WriteHome's binding of this same camera was removed with the old file, so a match can only
  // come from the drop.
  EXPECT_GE(MapData()->FindNode(device->Host(), 1, 0), 0) << "the camera is bound in the new file";
  EXPECT_NE(testsupport::ReadFile(folder + "map.dat"), map) << "the map is saved with its new node";
}

}  // namespace
