/*
 * Drives one electronic map page, a TEMapObj on a sheet of a tab widget, through its methods and
 * through simulated mouse clicks. Every test starts with a new page that reports to an Owner,
 * whose sink collects the messages sent by the page and its blink thread. Tests about stored data
 * save the map and load it into a second page, so that the values checked come from the file and
 * not from memory. Dialogs are modal and hold up the click that opens them, so the code that
 * answers a dialog is set up before that click.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <mutex>
#include <vector>

#include "compat/messages.h"
#include "compat/xml.h"
#include "core/Language.h"
#include "core/Utilities.h"
#include "core/chinese.h"
#include "emap/EMapCore.h"
#include "emap/MapNode.h"
#include "emap/emmcAreaSetup.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/InsideLoop.h"
#include "tests/support/QtApp.h"

namespace {

struct Message {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// An owner window that keeps what the page and its blink thread tell it.
struct Owner {
  // Guards got, which the sink's callback fills and Of reads.
  std::mutex lock;
  std::vector<Message> got;
  // The callback keeps a pointer to this Owner, so an Owner must stay where it was made. The sink
  // is declared last and therefore let go first, before the list and the lock its callback uses.
  std::shared_ptr<compat::QueueSink> sink = compat::QueueSink::Create([this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    std::lock_guard<std::mutex> lk(lock);
    got.push_back({m, w, l});
    return 0;
  });
  // Pump runs before the lock is taken, because the callback locks the same mutex, which cannot be
  // locked twice by one thread. Messages are copied and not removed, so a later call returns the
  // earlier ones again.
  std::vector<Message> Of(UINT msg) {
    sink->Pump();
    std::lock_guard<std::mutex> lk(lock);
    std::vector<Message> out;
    for (const auto& m : got)
      if (m.msg == msg) out.push_back(m);
    return out;
  }
};

// Makes the application object in a base class, since bases are constructed before members and the
// fixture's widgets cannot be made without it.
struct WithApp {
  WithApp() { testsupport::WidgetApp(); }
};

// Members are destroyed in reverse order, so the page goes while its tab widget, sheet and owner
// still exist. Keep page last.
struct EMapPageTest : WithApp, ::testing::Test {
  QTemporaryDir dir;
  QTabWidget tabs;
  // Has no parent until SetUp adds it to the tabs, which then own it.
  QWidget* sheet = new QWidget;
  Owner owner;
  std::unique_ptr<TEMapObj> page;

  void SetUp() override {
    tabs.addTab(sheet, "map");
    tabs.resize(640, 480);
    page = std::make_unique<TEMapObj>(&tabs, sheet, "map", nullptr, owner.sink->Handle());
    page->NodeImages.push_back(QPixmap(32, 32));
  }
  // The name is fixed: a second call overwrites the first picture, and map files written by the
  // tests can refer to it as floor.bmp.
  std::string Picture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    const std::string path = dir.path().toStdString() + "/floor.bmp";
    image.save(QString::fromStdString(path));
    return path;
  }
  // The type set here is separate from the one passed to AddNode, so a text label needs
  // kTextLabelNode in both places.
  TSiteInfo Site(int id, int x, int y, int type = 0) {
    TSiteInfo s;
    s.NodeId = id;
    s.X = x;
    s.Y = y;
    s.W = 32;
    s.H = 32;
    s.NodeType = type;
    s.NodeName = "n" + std::to_string(id);
    return s;
  }
  // Written beside floor.bmp, so a map can name its picture without a folder.
  std::string WriteMap(const std::string& body) {
    const std::string path = dir.path().toStdString() + "/map.dat";
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n" << body;
    return path;
  }
};

TEST_F(EMapPageTest, NodesStayInsideThePictureWithRoomForTheirIcon) {
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  // The furthest place allowed on a picture of 400 by 300: 40 pixels remain to the right and 36
  // below. The next three nodes each break one limit, by a single pixel, and are dropped without
  // an error.
  page->AddNode(0, Site(1, 360, 264));
  page->AddNode(0, Site(2, 361, 10));
  page->AddNode(0, Site(3, 10, 265));
  page->AddNode(0, Site(4, -1, 10));
  ASSERT_EQ(page->Nodes().size(), 1u);
  EXPECT_EQ(page->Nodes()[0].NodeId, 1);
}

TEST_F(EMapPageTest, NewNodeIdsCountFromTheSheetsTag) {
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  page->AddNode(0, Site(10000, 10, 10));
  page->AddNode(0, Site(10002, 50, 10));
  // The gap between 10000 and 10002 is filled first, rather than counting on from the highest id.
  EXPECT_EQ(page->NewNodeId(), 10001);
  sheet->setProperty("Tag", 3);
  // The tag picks a block of a hundred ids: 10000 + 3 * 100. A sheet without a tag starts at
  // 10000.
  EXPECT_EQ(page->NewNodeId(), 10300);
}

TEST_F(EMapPageTest, AMapFileLoadsByPositionWithDefaultsAndKeepsValuesInRange) {
  // The picture has to exist before the map that names it is loaded.
  Picture(400, 300);
  // The three different element names show that children are read by position. The values out of
  // range are a font size of 500, a parent map 77, a submap 99 and an X of 390, which is past the
  // limit of 360 for this picture.
  const std::string file = WriteMap(
      "<Root MapPic=\"floor.bmp\" MapId=\"2\" ParentMap=\"77\" TextVisible=\"0\">"
      "<Camera NodeId=\"10000\" NodeType=\"0\" X=\"20\" Y=\"30\" NodeName=\"door\" FontSize=\"500\"/>"
      "<whatever NodeId=\"10001\" NodeType=\"20\" X=\"100\" Y=\"40\" W=\"90\" H=\"20\" SubMap=\"99\"/>"
      "<I3 NodeId=\"10002\" NodeType=\"0\" X=\"390\" Y=\"40\"/>"
      "</Root>");
  ASSERT_TRUE(page->LoadFromFile(0, file));
  EXPECT_EQ(page->MapName().toStdString(), ConvertText(Translate("地图名称")));
  EXPECT_EQ(page->MapId(), 2);
  EXPECT_EQ(page->ParentMap(), -1) << "a parent outside the page table is none";
  EXPECT_FALSE(page->TextVisible());
  ASSERT_EQ(page->Nodes().size(), 2u) << "the node beyond the picture's edge is dropped";
  EXPECT_EQ(page->Nodes()[0].NodeName, "door");
  // The size of 500 is replaced by 9, not cut to some largest size.
  EXPECT_EQ(page->Nodes()[0].FontSize, 9);
  EXPECT_EQ(page->Nodes()[1].NodeType, kTextLabelNode);
  EXPECT_EQ(page->Nodes()[1].SubMap, -1);
  // Two nodes were kept, but the text label is left out of this count.
  EXPECT_EQ(page->NodeCount(), 1);
}

TEST_F(EMapPageTest, SavedMapsLoadBackAndSavingNeedsAPictureAndAnIndexInRange) {
  const std::string file = dir.path().toStdString() + "/out/map.dat";
  std::filesystem::create_directories(dir.path().toStdString() + "/out");
  EXPECT_FALSE(page->SaveToFile(0, file)) << "no picture";
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  // With a picture set, the index is now the sole reason to refuse.
  EXPECT_FALSE(page->SaveToFile(24, file));
  page->AddNode(0, Site(10000, 20, 30));
  page->AddNode(kTextLabelNode, Site(10001, 100, 100, kTextLabelNode));
  page->SetMapName("一楼");
  ASSERT_TRUE(page->SaveToFile(0, file));
  EXPECT_TRUE(std::filesystem::exists(dir.path().toStdString() + "/out/floor.bmp")) << "the picture is copied beside the map";

  TEMapObj again(&tabs, sheet, "x", nullptr, owner.sink->Handle());
  ASSERT_TRUE(again.LoadFromFile(0, file));
  EXPECT_EQ(again.MapName(), QString("一楼"));
  ASSERT_EQ(again.Nodes().size(), 2u);
  EXPECT_EQ(again.Nodes()[0].NodeId, 10000);
  EXPECT_EQ(again.Nodes()[0].X, 20);
  EXPECT_EQ(again.Nodes()[1].NodeType, kTextLabelNode);
}

TEST_F(EMapPageTest, TraditionalNamesReachTheGb2312MapFileAsCharacterReferences) {
  // The mode is on just long enough to make the name, so the page itself works outside Traditional
  // mode.
  SetTraditionalMode(true);
  const std::string name = ConvertText("地图名称");
  SetTraditionalMode(false);
  ASSERT_EQ(QString::fromStdString(name), QStringLiteral("地圖名稱"));
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  page->SetMapName(QString::fromStdString(name));
  TSiteInfo label = Site(10001, 100, 100, kTextLabelNode);
  label.NodeName = name;
  page->AddNode(kTextLabelNode, label);
  const std::string file = dir.path().toStdString() + "/map.dat";
  ASSERT_TRUE(page->SaveToFile(0, file));
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The search starts after the XML declaration, which has question marks of its own. Any later
  // one would be a character lost in the change to GB2312.
  EXPECT_EQ(bytes.find('?', bytes.find("?>") + 2), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("&#"), std::string::npos);
  TEMapObj again(&tabs, sheet, "x", nullptr, owner.sink->Handle());
  ASSERT_TRUE(again.LoadFromFile(0, file));
  EXPECT_EQ(again.MapName().toStdString(), name);
  EXPECT_EQ(again.Nodes()[0].NodeName, name);
}

// Long texts of a map are shown cut (the label, a node's caption, the tab)
// and kept whole: a label's dialog closed with OK and no edit, and the map
// saved, leave the file's texts as they were.
TEST_F(EMapPageTest, LongTextsAreShownCutAndSavedWhole) {
  // The ending makes a cut visible: a text shortened anywhere would lose it.
  const std::string text = std::string(3000, 'w') + " end";
  const std::string mapName = "Plan " + std::string(3000, 'p');
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  page->SetMapName(QString::fromStdString(mapName));
  TSiteInfo label = Site(10001, 100, 100, kTextLabelNode);
  label.NodeName = text;
  page->AddNode(kTextLabelNode, label);
  TSiteInfo camera = Site(10002, 20, 30);
  camera.NodeName = text;
  page->AddNode(0, camera);
  page->ViewOnly = false;
  // The window has to be shown for the popup menu to open on a click and count as visible.
  tabs.show();
  ASSERT_EQ(page->Nodes().size(), 2u);
  auto* shown = qobject_cast<QLabel*>(page->Nodes()[0].Control);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text().toStdString(), ShownText(text));
  EXPECT_EQ(qobject_cast<TEMapNode*>(page->Nodes()[1].Control)->Caption().toStdString(), ShownText(text));
  EXPECT_EQ(tabs.tabText(tabs.indexOf(sheet)).toStdString(), ShownText(mapName));
  // A bound that does not rely on ShownText, in case that function itself returned the whole text.
  EXPECT_LT(shown->text().size(), 200);

  // The label's menu, "Properties", and OK in its dialog as it opened.
  bool answered = false;
  // The timer is started first because the menu click further down does not return until the
  // dialog is closed; it fires inside the dialog's own event loop. If no dialog is up, answered
  // stays false and the test reports it.
  QTimer::singleShot(50, [&answered] {
    auto* dialog = qobject_cast<TfrmAreaSetup*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    answered = true;
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  });
  QTest::mouseClick(shown, Qt::RightButton, {}, shown->rect().center());
  ASSERT_TRUE(page->PopupMenu()->isVisible());
  const QList<QAction*> items = page->PopupMenu()->actions();
  // Clicks the middle of the first entry, so the menu's own mouse handling is tested along with
  // the action.
  QTest::mouseClick(page->PopupMenu(), Qt::LeftButton, {}, page->PopupMenu()->actionGeometry(items[0]).center());
  EXPECT_TRUE(answered);

  const std::string file = dir.path().toStdString() + "/map.dat";
  ASSERT_TRUE(page->SaveToFile(0, file));
  TEMapObj again(&tabs, sheet, "x", nullptr, owner.sink->Handle());
  ASSERT_TRUE(again.LoadFromFile(0, file));
  EXPECT_EQ(again.MapName().toStdString(), mapName);
  ASSERT_EQ(again.Nodes().size(), 2u);
  EXPECT_EQ(again.Nodes()[0].NodeName, text);
  EXPECT_EQ(again.Nodes()[1].NodeName, text);
}

// A long label renamed in its dialog with one letter changed: the name box
// offers the whole name, the record and the saved map hold it whole with
// that letter changed, and the label shows it cut.
TEST_F(EMapPageTest, ALongLabelRenamedWithOneLetterChangedKeepsTheRestOfItWhole) {
  const std::string text = "Hall " + std::string(5000, 'w');
  // Turns "Hall" into "Ball" and leaves the 5000 letters after it alone. Had the box offered the
  // shown text, the tail would be lost on OK.
  const std::string changed = "B" + text.substr(1);
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  TSiteInfo label = Site(10001, 100, 100, kTextLabelNode);
  label.NodeName = text;
  page->AddNode(kTextLabelNode, label);
  page->ViewOnly = false;
  tabs.show();
  auto* shown = qobject_cast<QLabel*>(page->Nodes()[0].Control);
  ASSERT_NE(shown, nullptr);

  std::string offered;
  QTimer::singleShot(50, [&offered, &changed] {
    auto* dialog = qobject_cast<TfrmAreaSetup*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Taken before the box is changed, and compared once the dialog has closed.
    offered = dialog->edtName->text().toStdString();
    dialog->edtName->setText(QString::fromStdString(changed));
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  });
  QTest::mouseClick(shown, Qt::RightButton, {}, shown->rect().center());
  ASSERT_TRUE(page->PopupMenu()->isVisible());
  const QList<QAction*> items = page->PopupMenu()->actions();
  QTest::mouseClick(page->PopupMenu(), Qt::LeftButton, {}, page->PopupMenu()->actionGeometry(items[0]).center());

  EXPECT_EQ(offered, text) << "the name box offers the name whole";
  EXPECT_EQ(page->Nodes()[0].NodeName, changed);
  // The pointer dates from before the dialog, so a rename has to update the existing label and not
  // put a new one in its place.
  EXPECT_EQ(shown->text().toStdString(), ShownText(changed));
  const std::string file = dir.path().toStdString() + "/map.dat";
  ASSERT_TRUE(page->SaveToFile(0, file));
  TEMapObj again(&tabs, sheet, "x", nullptr, owner.sink->Handle());
  ASSERT_TRUE(again.LoadFromFile(0, file));
  ASSERT_EQ(again.Nodes().size(), 1u);
  EXPECT_EQ(again.Nodes()[0].NodeName, changed);
}

// The map is read again (as a viewer does once the map editor closes) while
// a label's dialog is open, which frees the label: the dialog's changes and
// its OK touch no label that went, the operator is told, and the label read
// again stays as the file holds it.
TEST_F(EMapPageTest, ALabelsDialogWhoseLabelAReloadFreedTouchesNothingAndSaysSo) {
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  TSiteInfo label = Site(10001, 100, 100, kTextLabelNode);
  label.NodeName = "Hall";
  page->AddNode(kTextLabelNode, label);
  page->ViewOnly = false;
  const std::string file = dir.path().toStdString() + "/map.dat";
  // Saved before the dialog opens, so that the reload has a file to read.
  ASSERT_TRUE(page->SaveToFile(0, file));
  tabs.show();
  auto* shown = qobject_cast<QLabel*>(page->Nodes()[0].Control);
  ASSERT_NE(shown, nullptr);

  testsupport::BoxCloser boxes;
  // Runs once the dialog is up. The returned object is kept until the end, so that Ran can tell
  // whether the steps took place at all.
  auto reloadThenOk = testsupport::OnceShown<TfrmAreaSetup>([&](TfrmAreaSetup* dialog) {
    // Frees the label the dialog was opened for; from here on shown points to a deleted widget and
    // must not be used.
    ASSERT_TRUE(page->LoadFromFile(0, file));
    dialog->edtName->setText(QStringLiteral("Renamed"));
    // A second kind of change beside the name. Had it reached the new label, the width would be 72
    // and not 32.
    dialog->seWidth->setValue(dialog->seWidth->value() + 40);
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  });
  QTest::mouseClick(shown, Qt::RightButton, {}, shown->rect().center());
  ASSERT_TRUE(page->PopupMenu()->isVisible());
  const QList<QAction*> items = page->PopupMenu()->actions();
  QTest::mouseClick(page->PopupMenu(), Qt::LeftButton, {}, page->PopupMenu()->actionGeometry(items[0]).center());

  ASSERT_NE(reloadThenOk, nullptr);
  ASSERT_TRUE(reloadThenOk->Ran());
  // The message carries the name the label had when the dialog opened, not the one typed since.
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Hall was deleted in another window."});
  ASSERT_EQ(page->Nodes().size(), 1u);
  EXPECT_EQ(page->Nodes()[0].NodeName, "Hall");
  // The control is fetched anew, because the reload made another label.
  auto* again = qobject_cast<QLabel*>(page->Nodes()[0].Control);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->text(), "Hall");
  EXPECT_EQ(again->width(), 32);
}

TEST_F(EMapPageTest, AlarmsOnDeviceNodesOnlyAndTheirMessagesCarryMapIdLessOne) {
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  // The messages carry the map id less one, so id 0 has to arrive as -1.
  page->SetMapId(0);
  page->AddNode(0, Site(10000, 20, 30));
  page->AddNode(kTextLabelNode, Site(10001, 100, 100, kTextLabelNode));
  EXPECT_FALSE(page->SetNodeAlarm(10001, 3)) << "a text label takes no alarm";
  EXPECT_TRUE(owner.Of(WM_MAPALARM).empty());
  EXPECT_TRUE(page->SetNodeAlarm(10000, 3));
  EXPECT_TRUE(page->Alarming());
  EXPECT_TRUE(tabs.tabText(0).endsWith(QString::fromStdString(ConvertText(" !!!! Alarm"))));
  const auto alarms = owner.Of(WM_MAPALARM);
  ASSERT_EQ(alarms.size(), 1u);
  // WPARAM is unsigned, so -1 arrives as a very large number until it is cast back.
  EXPECT_EQ(static_cast<int>(alarms[0].wParam), -1);

  // Long enough for at least two blinks. Their lParam alternates, beginning with 0.
  QTest::qWait(300);
  const auto blinks = owner.Of(WM_MAPBLINK);
  ASSERT_GE(blinks.size(), 2u);
  EXPECT_EQ(static_cast<int>(blinks[0].wParam), -1);
  EXPECT_EQ(blinks[0].lParam, 0);
  EXPECT_EQ(blinks[1].lParam, 1);

  std::vector<int> cleared;
  page->OnAlarmCleared = [&](int, int id) { cleared.push_back(id); };
  // Plays the owner's part in one blink: false is the phase in which the alarming node is hidden.
  page->BlinkAlarmNodes(false);
  EXPECT_FALSE(page->Nodes()[0].Control->isVisible());
  // Reports each cleared node through OnAlarmCleared and gives the tab its plain title back.
  page->ClearAlarms();
  EXPECT_EQ(cleared, std::vector<int>{10000});
  EXPECT_FALSE(page->Alarming());
  EXPECT_EQ(tabs.tabText(0), QString("map"));
}

TEST_F(EMapPageTest, DestroyingAPageWhileItBlinksStopsItsThreadAtOnce) {
  ASSERT_TRUE(page->SetMapPicture(0, Picture(400, 300)));
  page->AddNode(0, Site(10000, 20, 30));
  page->SetNodeAlarm(10000, 3);
  for (int i = 0; i < 5; ++i) {
    auto another = std::make_unique<TEMapObj>(&tabs, sheet, "m", nullptr, owner.sink->Handle());
    // Waits of 0 to 200 ms in steps of 50, so that the page is destroyed at different moments of
    // its thread's wait.
    QTest::qWait(i * 50);
    // The clock starts after the wait, so that only the destruction is timed. A destructor that
    // sat out a long sleep of the thread would go over the limit.
    const auto started = std::chrono::steady_clock::now();
    another.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  }
}

}  // namespace
