// The e-map editor against a device tree of its own: pictures the map does
// not use, cameras dragged from the tree, the rights behind its actions, a
// reload after a save, and what a camera alarm shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QAction>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <cstring>
#include <fstream>

#include "compat/debuglog.h"
#include "compat/paths.h"
#include "compat/xml.h"
#include "core/Device.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "emap/EMapCore.h"
#include "emap/MapNode.h"
#include "emap/unMapCore.h"
#include "emap/unMapEditor.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/Files.h"
#include "tests/support/HostileXml.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// Fixture for tests that drive real widgets. The map store behind MapData() is reached through
// free functions, so it outlives any one editor; SetUp and TearDown both free it so that no test
// sees records of the one before.
struct MapEditorTest : ::testing::Test {
  static void SetUpTestSuite() { testsupport::WidgetApp(); }
  void SetUp() override {
    FreeMapData();
    devices = std::make_unique<TDeviceManager>(scratch.Path + "DevData.xml");
    TLayer* layer = devices->AddLayer(true);
    layer->Name = "Area";
    device = layer->AddDevice();
    device->DeviceName = "Gate";
    device->Host = "127.0.0.5";
    device->Port = 8000;
    device->ChannelCount = 4;
    // No right is set on this role, yet the tests use the editing actions through it.
    // RightsHideTheFourEditingActions takes LEVEL 3 instead, where the rights mask decides.
    admin.LEVEL = 1;
    // The folder has to exist before a test calls Picture or opens an ofstream in it, since
    // neither creates missing folders.
    fs::create_directories(TfrmMapEditor::MapFolder());
  }
  // TearDown runs before the fixture's members are destroyed, so the store is freed while the
  // device tree and the scratch folder still exist.
  void TearDown() override { FreeMapData(); }

  // The path ends in a separator: callers append a file name to it directly.
  std::string Folder() const { return TfrmMapEditor::MapFolder(); }
  // The map folder anew with only the picture floor.jpg, and no store yet.
  void FreshMapFolder() {
    // The store is freed before its folder is removed, so nothing it holds from an earlier round
    // carries over into the new folder.
    FreeMapData();
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    Picture("floor.jpg");
  }
  // QImage::save takes the format from the extension, so "floor.jpg" becomes a JPEG and "plan.bmp"
  // a bitmap. The size of 640 x 480 leaves room for the node positions the tests write into their
  // maps.
  void Picture(const std::string& name, QColor colour = Qt::white) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(Folder() + name));
  }
  // Presses the tool button that the bar made for the action, so the action has to be on that bar.
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  static void Click(QToolBar* bar, QAction* action) {
    QWidget* button = bar->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // A camera of the tree dragged onto the map at `at`.
  static void DropCamera(TfrmMapEditor& editor, int channel, QPoint at) {
    QTreeWidgetItem* root = editor.tvCamera->topLevelItem(0);
    QTreeWidgetItem* camera = root->child(0)->child(0)->child(channel);
    editor.tvCamera->setCurrentItem(camera);
    // The item is made current first because the index handed to mimeData is the current one. The
    // model gives the caller ownership of the mime object, hence the delete at the end.
    QMimeData* mime = editor.tvCamera->model()->mimeData({editor.tvCamera->currentIndex()});
    QWidget* picture = editor.Page()->Picture();
    // A drop target is sent an enter event before the drop, as Qt would do in a real drag.
    // sendEvent returns only after the handler has run, so the mime object can go afterwards; it
    // also means that a modal box opened by the drop would block here unless a BoxCloser is
    // already in place.
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &drop);
    delete mime;
  }
  // Saves a picture of the widget for people to look at; no expectation depends on it. The short
  // wait runs the event loop so that pending layout and painting are done before the grab.
  void Shot(QWidget& w, const char* name) {
    fs::create_directories(VISTAMON_SCREENSHOT_DIR);
    QTest::qWait(50);
    w.grab().save(QString(VISTAMON_SCREENSHOT_DIR) + "/" + name);
  }

  // Members are destroyed in reverse order, so the device manager goes before the folder that
  // holds its file.
  ScratchFolder scratch;
  std::unique_ptr<TDeviceManager> devices;
  // Owned by the layer, not by the fixture. A test that deletes the device has to set this to
  // nullptr.
  TNetDVR* device = nullptr;
  TRole admin{8};
};

TEST_F(MapEditorTest, OpeningTheViewerKeepsThePictureTheMapNamesInAnotherCase) {
  Picture("floor.jpg", QColor(220, 235, 245));
  Picture("plan.bmp");
  // The map says "Floor.JPG" while the file on disk is "floor.jpg". Where file names are
  // case-sensitive these are two names, so an exact comparison would both miss the picture and
  // take the file for one no map uses. The stream is a temporary, closed at the end of the
  // statement, so the map is complete before the viewer opens.
  std::ofstream(Folder() + "map.dat") << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"Floor.JPG\">"
                                         "<I1 NodeId=\"10000\" NodeType=\"0\" NodePic=\"6\" X=\"200\" Y=\"150\" "
                                         "NodeName=\"door\"/></Root>";
  TfrmMapEditor viewer(devices.get(), &admin);
  viewer.HideEditActions();
  viewer.resize(900, 640);
  // The window has to be shown before the label is checked, since a child widget counts as visible
  // only when its parents are shown.
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  EXPECT_TRUE(fs::exists(Folder() + "floor.jpg"));
  EXPECT_TRUE(fs::exists(Folder() + "plan.bmp")) << "a picture the map store did not make stays";
  EXPECT_TRUE(viewer.Page()->HasPicture());
  ASSERT_EQ(viewer.Page()->NodeCount(), 1);
  auto* node = qobject_cast<TEMapNode*>(viewer.Page()->NodeByIndex(0)->Control);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(node->ImageLabel()->isVisible()) << "the name the map gives a node it has no camera for";
  EXPECT_EQ(node->Caption().toStdString(), "door");
  Shot(viewer, "emap_viewer_picture_case.png");
}

// Goes through three openings: one on a damaged map, one that saves two backgrounds in turn, and
// one that tidies up. "plan.bmp" was put in the folder by the test itself and not by the store, so
// it has to outlive all three.
TEST_F(MapEditorTest, OpeningDeletesOnlyTheStoresOwnCopiesTheMapNoLongerNames) {
  Picture("plan.bmp");
  const std::string outside = scratch.Path + "pictures/";
  fs::create_directories(outside);
  for (const char* name : {"first.jpg", "second.jpg"}) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.save(QString::fromStdString(outside + name));
  }
  // The text breaks off inside the first node, after the picture was named. What a damaged map
  // names cannot be relied on, so no file may be deleted on the strength of it.
  std::ofstream(Folder() + "map.dat") << "<Root MapPic=\"plan.bmp\"><I1";  // damaged
  {
    testsupport::BoxCloser boxes;
    TfrmMapEditor editor(devices.get(), &admin);
    EXPECT_TRUE(fs::exists(Folder() + "plan.bmp")) << "a damaged map never costs a picture";
  }
  // With the damaged file gone the next editor starts without a map, so no box is expected and
  // none is being closed for it.
  fs::remove(Folder() + "map.dat");
  {
    // Two backgrounds in turn, each saved with the map: each is copied in.
    TfrmMapEditor editor(devices.get(), &admin);
    editor.show();
    Click(editor.tbMap, editor.actEditorMode);
    for (const char* name : {"first.jpg", "second.jpg"}) {
      // The source lies outside the map folder, so a file of that name inside it can only be a
      // copy made by the program. These copies are the ones a later opening may delete.
      ASSERT_TRUE(editor.Page()->SetMapPicture(0, outside + name));
      Click(editor.tbMap, editor.actSaveMap);
      EXPECT_TRUE(fs::exists(Folder() + name));
    }
  }
  // The map now on disk names "second.jpg", the last one saved. Opening it is what removes
  // "first.jpg".
  TfrmMapEditor editor(devices.get(), &admin);
  EXPECT_FALSE(fs::exists(Folder() + "first.jpg")) << "the store's copy no map names";
  EXPECT_TRUE(fs::exists(Folder() + "second.jpg"));
  EXPECT_TRUE(fs::exists(Folder() + "plan.bmp"));
  EXPECT_TRUE(editor.Page()->HasPicture());
}

TEST_F(MapEditorTest, AMapBeyondTheNodeLimitIsRefusedWithAMessageAndKeptAsItIs) {
  Picture("floor.jpg");
  std::string body = "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\">";
  // The <= makes kMaxMapNodes + 1 nodes, one more than is allowed. The remainders keep the
  // positions inside the 640 x 480 picture: i = 899 gives X 399 and Y 99, so the count is the one
  // thing wrong with the map.
  for (int i = 0; i <= kMaxMapNodes; ++i)
    body += "<I" + std::to_string(i + 1) + " NodeId=\"" + std::to_string(10000 + i) + "\" NodeType=\"0\" X=\"" +
            std::to_string(i % 500) + "\" Y=\"" + std::to_string(i % 400) + "\"/>";
  body += "</Root>";
  std::ofstream(Folder() + "map.dat") << body;
  std::vector<std::string> logged;
  // The map is loaded by the editor's constructor, so the hook has to be set before it. The hook
  // refers to the local vector and is taken out again once the constructor returns.
  compat::SetDebugHook([&](const std::string& line) { logged.push_back(line); });
  // The message also comes from the constructor, so the closer has to be there first to record the
  // text and close the box.
  testsupport::BoxCloser boxes;
  TfrmMapEditor viewer(devices.get(), &admin);
  compat::SetDebugHook(nullptr);
  EXPECT_EQ(viewer.Page()->Nodes().size(), 0u);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find(std::to_string(kMaxMapNodes + 1)), std::string::npos) << boxes.texts[0];
  // Both the file name and the node count must stand in the same line, and exactly one such line
  // may be logged.
  EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                          [](const std::string& line) {
                            return line.find("map.dat") != std::string::npos &&
                                   line.find(std::to_string(kMaxMapNodes + 1)) != std::string::npos;
                          }),
            1);
  std::string kept;
  ASSERT_TRUE(compat::ReadFile(Folder() + "map.dat", kept));
  EXPECT_EQ(kept, body);
  EXPECT_TRUE(fs::exists(Folder() + "floor.jpg"));
}

// The most memory this process has held since the last ResetPeakMemory, in kB.
long PeakMemoryKB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}
// On Linux, writing 5 to clear_refs sets the peak back to what the process holds now. The
// temporary stream is closed within the statement, so the reset has taken effect before the next
// reading.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A map file is refused by its size alone: this one is a sound map of a few
// nodes, made larger than the bound by a long label, and is neither loaded
// nor changed.
TEST_F(MapEditorTest, AMapFileBeyondTheSizeLimitIsRefusedWithAMessageAndKeptAsItIs) {
  Picture("floor.jpg");
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\">"
      "<I1 NodeId=\"10000\" NodeType=\"0\" X=\"10\" Y=\"10\"/>"
      "<I2 NodeId=\"10001\" NodeType=\"20\" X=\"50\" Y=\"50\" W=\"90\" H=\"20\" NodeName=\"";
  const std::string tail = "\"/></Root>";
  // Tests both sides of the bound: a file of exactly kMaxMapFileBytes loads, and one byte more is
  // refused.
  for (const std::int64_t size : {kMaxMapFileBytes, kMaxMapFileBytes + 1}) {
    SCOPED_TRACE(size);
    // The filler makes up whatever the head and tail leave of the wanted size, and it lands in the
    // label of the second node. The XML therefore stays well formed at both sizes, and size is the
    // only ground for refusal.
    const std::string body = head + std::string(size - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(static_cast<std::int64_t>(body.size()), size);
    ASSERT_TRUE(compat::AtomicWriteFile(Folder() + "map.dat", body));
    std::vector<std::string> logged;
    compat::SetDebugHook([&](const std::string& line) { logged.push_back(line); });
    testsupport::BoxCloser boxes;
    TfrmMapEditor viewer(devices.get(), &admin);
    compat::SetDebugHook(nullptr);
    if (size == kMaxMapFileBytes) {
      // Both nodes load, the one with the huge label included.
      EXPECT_EQ(viewer.Page()->Nodes().size(), 2u) << "a map of the largest size loads";
      EXPECT_TRUE(boxes.texts.empty());
      continue;
    }
    EXPECT_EQ(viewer.Page()->Nodes().size(), 0u);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("9 MB"), std::string::npos) << boxes.texts[0];
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [&](const std::string& line) {
                              // The box gives the size in megabytes, while the log has to give the
                              // exact number of bytes.
                              return line.find("map.dat") != std::string::npos &&
                                     line.find(std::to_string(size) + " bytes") != std::string::npos;
                            }),
              1);
    std::string kept;
    ASSERT_TRUE(compat::ReadFile(Folder() + "map.dat", kept));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on a mismatch, and
    // these are megabytes long.
    EXPECT_TRUE(kept == body) << "the map file was changed";
    EXPECT_TRUE(fs::exists(Folder() + "floor.jpg"));
  }
}

// A map file far beyond the bound is refused without being read: the
// memory the process holds stays where it was.
TEST_F(MapEditorTest, AMapFileFarBeyondTheSizeLimitIsNeverRead) {
  Picture("floor.jpg");
  std::ofstream(Folder() + "map.dat") << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\">";
  fs::resize_file(Folder() + "map.dat", std::uintmax_t{100} << 20);  // sparse: no disk taken
  // The peak is reset after the file has been made and just before the first reading, so work done
  // earlier cannot hide a rise caused by the viewer.
  ResetPeakMemory();
  const long before = PeakMemoryKB();
  {
    testsupport::BoxCloser boxes;
    TfrmMapEditor viewer(devices.get(), &admin);
    EXPECT_EQ(viewer.Page()->Nodes().size(), 0u);
    EXPECT_EQ(boxes.texts.size(), 1u);
  }
  // The limit is 32 x 1024 = 32768 kB, whereas holding the 100 MB file would add about 102400 kB.
  // As the peak is what is measured, a buffer already freed by now would still show.
  EXPECT_LT(PeakMemoryKB() - before, 32L << 10) << "kB more than before: the file was read";
}

// A map file nested 100,000 levels deep is refused as damaged, with a
// message, and stays as it is until a map is saved over it: then it is
// kept aside whole.
TEST_F(MapEditorTest, AMapFileNestedTooDeepIsRefusedWithAMessageAndKeptAsideWhenSavedOver) {
  Picture("floor.jpg");
  // The first node is sound and comes before the nesting, yet no node may be loaded: the file is
  // refused as a whole.
  const std::string deep = testsupport::NestedXml(
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\">"
      "<I1 NodeId=\"10000\" NodeType=\"0\" X=\"10\" Y=\"10\"/>",
      100000, "</Root>");
  ASSERT_TRUE(compat::AtomicWriteFile(Folder() + "map.dat", deep));
  testsupport::BoxCloser boxes;
  TfrmMapEditor editor(devices.get(), &admin);
  EXPECT_EQ(editor.Page()->Nodes().size(), 0u);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "The map file " + Folder() +
                               "map.dat is damaged (nested more than 16 levels deep): it is not loaded, and it is "
                               "kept aside when a map is saved over it.");
  std::string kept;
  ASSERT_TRUE(compat::ReadFile(Folder() + "map.dat", kept));
  EXPECT_TRUE(kept == deep) << "the map file was changed";

  // A map without a picture is not saved, so one has to be chosen before the save can reach the
  // step that keeps the old file aside.
  ASSERT_TRUE(editor.Page()->SetMapPicture(0, Folder() + "floor.jpg"));
  ASSERT_TRUE(editor.Page()->SaveToFile(0, Folder() + "map.dat"));
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(Folder()))
    if (e.path().filename().string().starts_with("map.dat.")) aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  ASSERT_TRUE(compat::ReadFile(aside[0], kept));
  EXPECT_TRUE(kept == deep) << "the refused map file is not kept whole";
}

// A map file of noise, empty, or a folder in its place: the page tells it
// when it opens and shows a new map; "Save Map" says why it saves nothing
// until a picture is chosen, then keeps the damaged file aside and says so.
TEST_F(MapEditorTest, ADamagedMapFileIsToldAndSaveMapSaysWhatCameOfIt) {
  const struct {
    const char* what;
    std::string bytes;
    bool folder;
    const char* reason;  // nullptr: the parser's own words
  } cases[] = {
      {"noise", testsupport::NoiseBytes(4096), false, nullptr},
      {"empty", "", false, "the file is empty"},
      {"a folder", "", true, "a folder stands in its place"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every round needs an empty folder, since a copy kept aside in the round before would upset
    // the counts below.
    FreshMapFolder();
    const std::string map = Folder() + "map.dat";
    // The folder is given something inside it, so that the check at the end can tell a folder
    // moved whole from an empty one made in its place.
    if (c.folder) fs::create_directories(map + "/inner");
    else ASSERT_TRUE(compat::AtomicWriteFile(map, c.bytes));
    testsupport::BoxCloser boxes;
    TfrmMapEditor editor(devices.get(), &admin);
    editor.resize(900, 640);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_EQ(boxes.texts.size(), 1u);
    const std::string head = "The map file " + map + " is damaged (";
    const std::string tail = "): it is not loaded, and it is kept aside when a map is saved over it.";
    // rfind with position 0 tests for a prefix. Noise has no fixed reason in the table, so for
    // that case only the two ends of the message are checked.
    EXPECT_EQ(boxes.texts[0].rfind(head, 0), 0u) << boxes.texts[0];
    EXPECT_TRUE(boxes.texts[0].ends_with(tail)) << boxes.texts[0];
    if (c.reason) {
      EXPECT_EQ(boxes.texts[0], head + c.reason + tail);
    }
    EXPECT_EQ(editor.Page()->Nodes().size(), 0u);

    Click(editor.tbMap, editor.actEditorMode);
    // Emptied before each action so that the comparison after it covers the boxes of that action
    // alone.
    boxes.texts.clear();
    // This first save comes before a picture is chosen. It must be refused without touching the
    // damaged file or making a copy, or a failed save would already have moved the operator's
    // file.
    Click(editor.tbMap, editor.actSaveMap);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"The map has no picture: the map is not saved."});
    EXPECT_EQ(fs::is_directory(map), c.folder);
    if (!c.folder) {
      EXPECT_TRUE(testsupport::ReadFile(map) == c.bytes) << "the damaged file was changed";
    }
    EXPECT_TRUE(testsupport::BadCopies(Folder()).empty());

    boxes.texts.clear();
    ASSERT_TRUE(editor.Page()->SetMapPicture(0, Folder() + "floor.jpg"));
    // The same click now succeeds, and it does two things: the old file or folder is moved aside,
    // and a new map is written under its name.
    Click(editor.tbMap, editor.actSaveMap);
    const auto copies = testsupport::BadCopies(Folder());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"The map file that did not load is kept as " +
                                                    copies[0].string() + "."});
    if (c.folder) EXPECT_TRUE(fs::is_directory(copies[0] / "inner"));
    else EXPECT_TRUE(testsupport::ReadFile(copies[0]) == c.bytes) << "the damaged file is not kept whole";
    pugi::xml_document doc;
    EXPECT_TRUE(compat::LoadXmlFile(doc, map).ok) << "the new map is in its place";
  }
}

// A picture the map names that cannot be read: the page names it, keeps
// the map's nodes where they stand, and neither saves nor takes a node
// until a picture is chosen; then the map saves with all its nodes.
TEST_F(MapEditorTest, AnUnreadableMapPictureIsToldByNameAndTheMapKeepsItsNodes) {
  QImage image(640, 480, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.save(QString::fromStdString(Folder() + "whole.bmp"));
  // The files are written only to get their bytes, and are removed again so that neither is lying
  // in the map folder when the cases run.
  const std::string whole = testsupport::ReadFile(Folder() + "whole.bmp");
  fs::remove(Folder() + "whole.bmp");
  Picture("whole.jpg");
  const std::string jpeg = testsupport::ReadFile(Folder() + "whole.jpg");
  fs::remove(Folder() + "whole.jpg");
  // A bitmap header of 30000 x 30000 pixels of 24 bits, and no pixels.
  std::string huge = whole.substr(0, 54);
  // In a bitmap the width is at byte 18 and the height at byte 22, each four bytes with the lowest
  // first, within 14 + 40 = 54 bytes of headers. At 30000 x 30000 and three bytes a pixel the
  // image would need 2.7 GB, which must end in a message and not in a failed allocation.
  for (int at : {18, 22}) {
    const std::uint32_t side = 30000;
    std::memcpy(&huge[static_cast<std::size_t>(at)], &side, 4);
  }
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut short in its header", "floor.jpg", jpeg.substr(0, 120)},
      {"a bitmap cut short in its header", "floor.bmp", whole.substr(0, 40)},
      {"30000 x 30000", "floor.bmp", huge},
      {"noise", "floor.jpg", testsupport::NoiseBytes(8192)},
  };
  bool shot = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreeMapData();
    // Both names are removed because the cases alternate between them, and each must find no
    // picture but its own.
    fs::remove(Folder() + "floor.bmp");
    fs::remove(Folder() + "floor.jpg");
    ASSERT_TRUE(compat::AtomicWriteFile(Folder() + c.name, c.bytes));
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"") + c.name +
                             "\" MapName=\"Hall\"><I1 NodeId=\"10000\" NodeType=\"0\" NodePic=\"6\" X=\"200\" "
                             "Y=\"150\" W=\"32\" H=\"32\" NodeName=\"door\"/><I2 NodeId=\"10001\" NodeType=\"20\" "
                             "X=\"520\" Y=\"400\" W=\"90\" H=\"20\" NodeName=\"stairs\"/></Root>";
    ASSERT_TRUE(compat::AtomicWriteFile(Folder() + "map.dat", body));
    testsupport::BoxCloser boxes;
    TfrmMapEditor editor(devices.get(), &admin);
    editor.resize(900, 640);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const std::string head = "The map picture " + Folder() + c.name + " cannot be read (";
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind(head, 0), 0u) << boxes.texts[0];
    EXPECT_TRUE(boxes.texts[0].ends_with("): the nodes are shown without it.")) << boxes.texts[0];
    ASSERT_EQ(editor.Page()->Nodes().size(), 2u) << "no node is dropped for the missing picture";
    for (const TSiteInfo& node : editor.Page()->Nodes()) {
      EXPECT_TRUE(node.Control->isVisible()) << node.NodeName;
      // The page has to be large enough for its nodes even without a picture to size it by. The
      // second node reaches to 520 + 90 = 610 across and 400 + 20 = 420 down.
      EXPECT_TRUE(editor.Page()->Picture()->rect().contains(node.Control->geometry())) << node.NodeName;
    }
    if (!shot) Shot(editor, "emap_unreadable_picture.png");
    shot = true;

    Click(editor.tbMap, editor.actEditorMode);
    boxes.texts.clear();
    Click(editor.tbMap, editor.actSaveMap);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind(head, 0), 0u) << boxes.texts[0];
    EXPECT_TRUE(boxes.texts[0].ends_with("): the map is not saved.")) << boxes.texts[0];
    EXPECT_EQ(testsupport::ReadFile(Folder() + "map.dat"), body);
    boxes.texts.clear();
    // Dropping a camera is refused for the same reason as saving. Neither the page nor the store
    // may change, as a binding without a node would be left behind with nothing on the map to show
    // it.
    DropCamera(editor, 1, {100, 120});
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].ends_with("): the node is not placed.")) << boxes.texts[0];
    EXPECT_EQ(editor.Page()->Nodes().size(), 2u);
    EXPECT_LT(MapData()->FindNode("127.0.0.5", 1, 1), 0) << "no camera bound to a node not placed";

    Picture("plan.jpg");
    // Choosing a picture that can be read lifts the refusal. The two nodes were held in the page
    // all along, so the save writes them out again.
    ASSERT_TRUE(editor.Page()->SetMapPicture(0, Folder() + "plan.jpg"));
    Click(editor.tbMap, editor.actSaveMap);
    // A second editor reads the map from disk, which shows that the nodes were saved and are not
    // just still on the first page.
    TfrmMapEditor again(devices.get(), &admin);
    EXPECT_EQ(again.Page()->Nodes().size(), 2u) << "the map saved with its nodes";
  }
}

// MapInfo.ini of noise, larger than a data file may be, or a folder: the
// page tells it when the map shows, and the nodes keep the map's names; a
// node deleted cannot take its binding out of it, and says so. A camera
// dropped on the map then keeps the file aside, says where, and writes its
// binding in a new file; one that cannot be written is told and leaves the
// file as it was. An empty one takes the camera, and is kept aside first.
TEST_F(MapEditorTest, ADamagedMapInfoIsToldAndKeptAsideWhenACameraIsDropped) {
  const struct {
    const char* what;
    std::string bytes;
    std::int64_t size;  // made that large, sparse
    bool folder;
  } cases[] = {
      {"noise", testsupport::NoiseBytes(4096), 0, false},
      {"200 MB", "[MAP10000]\r\nSite=127.0.0.5\r\n", std::int64_t{200} << 20, false},
      {"a folder", "", 0, true},
      {"empty", "", 0, false},
  };
  const std::string kept = ", and it is kept aside when a new one is saved in its place.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshMapFolder();
    std::ofstream(Folder() + "map.dat") << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\">"
                                           "<I1 NodeId=\"10000\" NodeType=\"0\" NodePic=\"6\" X=\"200\" Y=\"150\" "
                                           "NodeName=\"door\"/></Root>";
    const std::string info = Folder() + "MapInfo.ini";
    if (c.folder) fs::create_directories(info + "/inner");
    else ASSERT_TRUE(compat::AtomicWriteFile(info, c.bytes));
    // 200 << 20 is 209715200 bytes. The file begins with sound ini text, so it is not refused for
    // how it starts.
    if (c.size > 0) fs::resize_file(info, static_cast<std::uintmax_t>(c.size));
    // The file is as it was put, and no copy was made.
    const auto untouched = [&] {
      EXPECT_TRUE(testsupport::BadCopies(Folder()).empty());
      EXPECT_EQ(fs::is_directory(info), c.folder);
      if (c.size > 0) {
        // The size alone is compared here, which spares reading 200 MB into memory.
        EXPECT_EQ(compat::FileSize(info), c.size);
      } else if (!c.folder) {
        EXPECT_TRUE(testsupport::ReadFile(info) == c.bytes) << "the damaged file was changed";
      }
    };
    // False for the last case only. The folder case has no bytes either, so it has to be named
    // separately or it would pass for an empty file.
    const bool damaged = c.folder || !c.bytes.empty();
    testsupport::BoxCloser boxes;
    TfrmMapEditor editor(devices.get(), &admin);
    editor.resize(900, 640);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const std::string head = info + " cannot be read (";
    if (damaged) {
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_EQ(boxes.texts[0].rfind(head, 0), 0u) << boxes.texts[0];
      EXPECT_TRUE(boxes.texts[0].ends_with("): the nodes show the map's own names" + kept)) << boxes.texts[0];
      if (c.folder) {
        EXPECT_NE(boxes.texts[0].find("(a folder stands in its place)"), std::string::npos);
      }
    } else {
      EXPECT_TRUE(boxes.texts.empty());
    }
    auto* node = qobject_cast<TEMapNode*>(editor.Page()->NodeByIndex(0)->Control);
    ASSERT_NE(node, nullptr);
    // "door" is the name in map.dat. The caption falls back to it since no binding could be read.
    EXPECT_EQ(node->Caption().toStdString(), "door");

    Click(editor.tbMap, editor.actEditorMode);
    if (!damaged) {
      boxes.texts.clear();
      DropCamera(editor, 1, {100, 120});
      EXPECT_TRUE(boxes.texts.empty());
      EXPECT_EQ(editor.Page()->NodeCount(), 2);
      EXPECT_GE(MapData()->FindNode("127.0.0.5", 1, 1), 0);
      // An empty file is no fault and raises no box, yet the first write still keeps a copy of it.
      const auto copies = testsupport::BadCopies(Folder());
      ASSERT_EQ(copies.size(), 1u) << "the empty file is kept aside before it is written over";
      EXPECT_EQ(fs::file_size(copies[0]), 0u);
      continue;
    }
    // The node deleted from the map: its binding cannot be taken out, told.
    boxes.texts.clear();
    // The click picks out the node that the menu action then works on. The action is found by its
    // object name and triggered directly, because a popup menu run by hand would wait for the
    // user.
    QTest::mouseClick(editor.Page()->NodeByIndex(0)->Control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    editor.Page()->PopupMenu()->findChild<QAction*>("NM_1")->trigger();
    EXPECT_EQ(editor.Page()->NodeCount(), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The node leaves the page even though its binding cannot be taken out of the file. The
    // damaged file itself must not be rewritten for a deletion.
    EXPECT_TRUE(boxes.texts[0].ends_with("): its binding is not removed" + kept)) << boxes.texts[0];
    untouched();

    // A folder that takes no file (where this machine can make one).
    {
      // The block limits how long the folder stays read-only; the drop after it has to be able to
      // write there again.
      testsupport::ReadOnlyFolder readOnly(Folder());
      if (readOnly.Works()) {
        boxes.texts.clear();
        DropCamera(editor, 1, {100, 120});
        // The camera is given up entirely when its binding cannot be stored: no node appears, and
        // the damaged file is neither moved nor changed.
        EXPECT_EQ(boxes.texts, std::vector<std::string>{info + " cannot be written: the camera is not placed."});
        EXPECT_EQ(editor.Page()->NodeCount(), 0);
        untouched();
      }
    }

    boxes.texts.clear();
    DropCamera(editor, 1, {100, 120});
    const auto copies = testsupport::BadCopies(Folder());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{info + " could not be read: it is kept as " + copies[0].string() +
                                                    ", and a new one is saved in its place."});
    EXPECT_EQ(editor.Page()->NodeCount(), 1);
    EXPECT_GE(MapData()->FindNode("127.0.0.5", 1, 1), 0) << "the camera's binding is in the new file";
    // Writing the new file also clears the store's fault, so later changes are not reported
    // against the file that was moved aside.
    EXPECT_TRUE(MapData()->Fault().empty());
    if (c.folder) {
      EXPECT_TRUE(fs::is_directory(copies[0] / "inner"));
    } else if (c.size > 0) {
      EXPECT_EQ(compat::FileSize(copies[0].string()), c.size);
      std::ifstream copy(copies[0], std::ios::binary);
      // Reads back just the opening bytes of the large copy; its size was checked above. The
      // string starts out as zero bytes, so a short read would show as a difference.
      std::string start(c.bytes.size(), '\0');
      copy.read(start.data(), static_cast<std::streamsize>(start.size()));
      EXPECT_EQ(start, c.bytes) << "the damaged file is not kept whole";
    } else {
      EXPECT_TRUE(testsupport::ReadFile(copies[0]) == c.bytes) << "the damaged file is not kept whole";
    }
  }
}

TEST_F(MapEditorTest, RightsHideTheFourEditingActions) {
  // LEVEL 3 makes the mask count. The cases show that bit 0 of right 6 is what decides: mask 1
  // shows the four actions, while mask 2, with another bit set, hides them just as 0 does.
  TRole user(8);
  user.LEVEL = 3;
  struct Case {
    std::uint32_t mask;
    bool visible;
  } cases[] = {{0, false}, {1u, true}, {2u, false}};
  for (const auto& c : cases) {
    user.SetRight(6, c.mask);
    TfrmMapEditor editor(devices.get(), &user);
    // QAction::isVisible is the action's own setting and does not depend on its window, so the
    // editor need not be shown.
    for (QAction* a : {editor.actMapFile, editor.actSaveMap, editor.actChangeMapName, editor.actEditorMode})
      EXPECT_EQ(a->isVisible(), c.visible) << a->objectName().toStdString() << " mask " << c.mask;
    EXPECT_TRUE(editor.actRefresh->isVisible());
  }
  // Without a role there are no rights to go by, and the editing action stays hidden.
  TfrmMapEditor none(devices.get(), nullptr);
  EXPECT_FALSE(none.actSaveMap->isVisible());
}

// The editor's camera tree still shows a device another window deleted
// (the On line search's "<<<"): a camera of it dragged onto the map adds no
// node and no record, the operator is told, and the tree is shown anew.
TEST_F(MapEditorTest, ACameraOfADeviceDeletedSinceTheTreeWasShownIsNotPlaced) {
  Picture("floor.jpg");
  std::ofstream(Folder() + "map.dat") << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\"/>";
  device->DeviceName = "Gate of the east wing, by the loading bays";
  TfrmMapEditor editor(devices.get(), &admin);
  editor.resize(900, 640);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  Click(editor.tbMap, editor.actEditorMode);
  ASSERT_FALSE(editor.Page()->ViewOnly);
  // Makes sure the tree lists the device before it is deleted; otherwise the drop below would not
  // be testing an outdated entry.
  ASSERT_NE(editor.tvCamera->topLevelItem(0)->child(0)->child(0), nullptr);

  // Deleted through the layer, which the tree is not told of at once: DropCamera can still walk to
  // the camera's item. The fixture's pointer is dangling from here on, so it is cleared.
  devices->GetLayer(0)->DeleteDevice(device);
  device = nullptr;
  testsupport::BoxCloser boxes;
  DropCamera(editor, 1, {100, 120});
  EXPECT_EQ(editor.Page()->NodeCount(), 0);
  EXPECT_LT(MapData()->FindNode("127.0.0.5", 1, 1), 0);
  EXPECT_EQ(boxes.texts,
            std::vector<std::string>{ShownText("Gate of the east wing, by the loading bays") + " was deleted in another window."});
  // The tree may be rebuilt after the drop handler has returned, so the test runs the event loop
  // until the device is gone from it, for 5000 ms at most.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return editor.tvCamera->topLevelItem(0)->child(0)->childCount() == 0; }, 5000))
      << "the tree is shown without the device";
}

TEST_F(MapEditorTest, ACameraDraggedTwiceIsOneNodeAndASavedMapReloadsWithIt) {
  Picture("floor.jpg", QColor(230, 240, 250));
  std::ofstream(Folder() + "map.dat") << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\"/>";
  TfrmMapEditor editor(devices.get(), &admin);
  editor.resize(900, 640);
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  Click(editor.tbMap, editor.actEditorMode);
  // The page opens for viewing only, and the click on the editor mode action is what allows
  // cameras to be dropped.
  ASSERT_FALSE(editor.Page()->ViewOnly);
  EXPECT_TRUE(editor.tvCamera->isVisible());

  DropCamera(editor, 1, {100, 120});
  // The same camera at another place. Three drops must leave two nodes, since a camera has one
  // node on the map and FindNode could not give two for it.
  DropCamera(editor, 1, {300, 120});
  DropCamera(editor, 2, {300, 260});
  ASSERT_EQ(editor.Page()->NodeCount(), 2);
  const int first = editor.Page()->NodeByIndex(0)->NodeId;
  TMapNode record;
  // The page keeps where a node stands and the store keeps which camera it means; the node's id
  // joins the two.
  ASSERT_TRUE(MapData()->ReadNode(first, record));
  EXPECT_EQ(record.Site, "127.0.0.5");
  EXPECT_EQ(record.Port, 8000);
  EXPECT_EQ(record.NodeValue, 1);
  EXPECT_EQ(MapData()->FindNode("127.0.0.5", 1, 2), editor.Page()->NodeByIndex(1)->NodeId);

  Click(editor.tbMap, editor.actSaveMap);
  // Refresh loads the page again from the saved file, so the nodes checked next no longer come
  // from the drops.
  Click(editor.tbMap, editor.actRefresh);
  ASSERT_EQ(editor.Page()->NodeCount(), 2);
  auto* node = qobject_cast<TEMapNode*>(editor.Page()->NodeByIndex(0)->Control);
  ASSERT_NE(node, nullptr);
  // The caption has to be the device's name for the channel, which shows that the binding was
  // found again after the reload.
  EXPECT_EQ(node->Caption().toStdString(), device->GetChannelName(1));
  Shot(editor, "emap_editor.png");

  TfrmMapEditor again(devices.get(), &admin);
  EXPECT_EQ(again.Page()->NodeCount(), 2);
}

TEST_F(MapEditorTest, ACameraAlarmBlinksItsNodeAndADoubleClickOpensItsVideo) {
  Picture("floor.jpg", QColor(240, 236, 220));
  std::ofstream(Folder() + "map.dat") << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\">"
                                         "<I1 NodeId=\"10000\" NodeType=\"0\" NodePic=\"6\" X=\"200\" Y=\"150\"/></Root>";
  // The map file gives node 10000 a place but no camera. The record written here under the same id
  // binds it to channel 3, and it has to be in the store before the viewer opens.
  CreateMapData(Folder());
  TMapNode n;
  n.NodeId = 10000;
  n.MapId = 0;
  n.NodeType = 1;
  n.NodeValue = 3;
  n.Site = "127.0.0.5";
  n.Port = 8000;
  MapData()->WriteNode(n);

  TfrmMapEditor viewer(devices.get(), &admin);
  viewer.HideEditActions();
  viewer.btnClose->setVisible(true);
  viewer.resize(900, 640);
  viewer.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
  EXPECT_FALSE(viewer.actSaveMap->isVisible());

  viewer.ShowCameraAlarm("127.0.0.9", 8000, 3);
  EXPECT_FALSE(viewer.Page()->Alarming()) << "a camera not on the map changes nothing";
  // The port differs from the record's 8000 and the alarm still finds the node: address and
  // channel are enough for the match.
  viewer.ShowCameraAlarm("127.0.0.5", 1234, 3);
  ASSERT_TRUE(viewer.Page()->Alarming());
  QWidget* control = viewer.Page()->NodeByIndex(0)->Control;
  bool hidden = false, shownAgain = false;
  ASSERT_TRUE(testsupport::WaitUntil(
      [&] {
        // The order of these two lines matters. A hidden state is remembered first, and visibility
        // counts only after that, so a node that never blinks cannot pass merely by being visible
        // at the start.
        hidden = hidden || !control->isVisible();
        shownAgain = hidden && control->isVisible();
        return shownAgain;
      },
      4000))
      << "the alarmed node blinks";
  Shot(viewer, "emap_viewer_alarm.png");

  TNetDVR* opened = nullptr;
  int channel = -1;
  // The viewer does not open the video itself; it hands device and channel to this callback, which
  // has to be set before the double click.
  viewer.OpenVideo = [&](TNetDVR* d, int c) {
    opened = d;
    channel = c;
  };
  QTest::mouseDClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(opened, device);
  EXPECT_EQ(channel, 3);

  Click(viewer.tbMap, viewer.actClearAlarm);
  EXPECT_FALSE(viewer.Page()->Alarming());
  // The alarm may be cleared at a moment when the blinking has the node hidden, so clearing has to
  // leave it shown.
  EXPECT_TRUE(control->isVisible());
}

TEST_F(MapEditorTest, ANodesChannelOutsideItsDeviceOpensNothingAndIsLogged) {
  Picture("floor.jpg");
  std::ofstream(Folder() + "map.dat") << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root MapPic=\"floor.jpg\">"
                                         "<I1 NodeId=\"10000\" NodeType=\"0\" NodePic=\"6\" X=\"200\" Y=\"150\"/></Root>";
  CreateMapData(Folder());
  // The device has four channels, so 3 is the last that opens. 4 is the first beyond the end, 200
  // is far beyond it, and -1 lies below the range.
  struct Case {
    int channel;
    bool opens;
  } cases[] = {{3, true}, {4, false}, {200, false}, {-1, false}};
  for (const auto& c : cases) {
    TMapNode n;
    n.NodeId = 10000;
    n.MapId = 0;
    n.NodeType = 1;
    n.NodeValue = c.channel;
    n.Site = "127.0.0.5";
    n.Port = 8000;
    // Each round writes the record under the same id, so the node on the map takes the next
    // channel while map.dat stays as it is.
    MapData()->WriteNode(n);
    std::vector<std::string> logged;
    compat::SetDebugHook([&](const std::string& line) { logged.push_back(line); });
    TfrmMapEditor viewer(devices.get(), &admin);
    viewer.HideEditActions();
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    int opened = 0;
    viewer.OpenVideo = [&](TNetDVR*, int) { ++opened; };
    QTest::mouseDClick(viewer.Page()->NodeByIndex(0)->Control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    compat::SetDebugHook(nullptr);
    EXPECT_EQ(opened, c.opens ? 1 : 0) << c.channel;
    const bool named = std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
      // The blanks around the number make it match as a word of its own: " 4 " is not found within
      // a longer number such as 8004.
      return line.find("MapInfo.ini") != std::string::npos &&
             line.find(" " + std::to_string(c.channel) + " ") != std::string::npos;
    });
    // The log must name the file and the channel exactly when nothing opens; the sound channel 3
    // leaves no such line.
    EXPECT_EQ(named, !c.opens) << c.channel;
  }
}

}  // namespace
