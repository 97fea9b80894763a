// The PTZ tools without a device: the cruise track store and its editor,
// the PTZ panel's events as an operator's clicks raise them, the preset-name
// file of the preview tool panel, and the colour frame.
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <vector>

#include "compat/paths.h"
#include "compat/xml.h"
#include "components/QyStdCtrls.h"
#include "components/Spin.h"
#include "components/qytrackbar.h"
#include "core/ParamStore.h"
#include "core/SkinData.h"
#include "core/unDVRDataCore.h"
#include "live/PTZFrame_RZN.h"
#include "live/unPTZCore.h"
#include "live/unPrePoint.h"
#include "live/unPreviewTool.h"
#include "live/wsPTZCruiseMgr.h"
#include "live/wsSetColor.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/Files.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

using testsupport::WaitUntil;

// Counts the direct entries of the folder whose extension is .bad, folders as well as files,
// without going into subfolders. The folder must exist, because the iterator throws when it cannot
// open it.
int BadFiles(const std::string& folder) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.path().extension() == ".bad";
  return n;
}

// Finds the first action whose "tag" property has the given value. An action without the property
// reads as 0, so for tag 0 an untagged entry placed earlier would win. The callers use the result
// at once, so a tag that no item has would crash the test.
QAction* ItemOfTag(QMenu* menu, int tag) {
  for (QAction* a : menu->actions())
    if (a->property("tag").toInt() == tag) return a;
  return nullptr;
}

// ------------------------------------------------------------ cruise store

TEST(CruiseTrack, DefinitionTextsParseInWholeGroupsOfSix) {
  // The parsing rule as a table: three characters of preset, then three of dwell, repeated.
  // "003010012005" gives preset 3 for 10 and preset 12 for 5. Presets are stored one below the
  // number the operator sees.
  struct Case {
    const char* text;
    std::vector<std::pair<int, int>> points;
  };
  const Case cases[] = {
      {"003010012005", {{3, 10}, {12, 5}}},
      {"00301", {}},
      {"", {}},
      {"xyz010", {{0, 10}}},     // a preset that is no number reads 0
      {"003abc", {{3, 3}}},      // a dwell that is no number reads 3
      {"003010012", {{3, 10}}},  // the short tail is dropped
      {"-01005", {{-1, 5}}},
  };
  for (const Case& c : cases) {
    // Each case gets a node of its own, so points left by the case before cannot hide a wrong
    // result.
    TCruiseNode node(0);
    node.SetPointsText(c.text);
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < node.GetCount(); ++i) got.emplace_back(node.GetPoint(i)->Preset, node.GetPoint(i)->Dwell);
    EXPECT_EQ(got, c.points) << c.text;
  }
  // A node takes its zero-based index and names itself by index plus one in two digits, so index 4
  // becomes track 05.
  TCruiseNode node(4);
  EXPECT_EQ(node.Name, "Cruise Track 05");
  node.SetPointsText("003010012005");
  EXPECT_EQ(node.GetPointsText(), "003010012005");
  // Point 1 is preset 12 with dwell 5. Moved to index 0 it pushes preset 3 back, and the text
  // comes out in the new order.
  node.MovePoint(node.GetPoint(1), 0);
  EXPECT_EQ(node.GetPointsText(), "012005003010");
  // A point that does not belong to the node is compared by identity, so moving it must leave the
  // order as it is.
  TCruisePoint stranger;
  node.MovePoint(&stranger, 0);
  EXPECT_EQ(node.GetPointsText(), "012005003010");
  // FindPoint searches by preset value and not by index: after the move, preset 3 sits at index 1.
  // A preset the track does not hold gives nullptr.
  EXPECT_EQ(node.FindPoint(3), node.GetPoint(1));
  EXPECT_EQ(node.FindPoint(7), nullptr);
}

TEST(CruiseStore, ASaveKeepsTheTracksOfOtherCamerasAndHostTextCannotBreakTheFile) {
  ScratchFolder scratch;
  // A host text with characters that XML element names do not allow, and others that need escaping
  // in attribute values.
  const std::string odd = "cam<1>&\"x\" y";
  // Saves the way a single camera's editor would: load, change the first and the last track, save.
  // The load result is ignored because the first call finds no file yet.
  auto save = [](const std::string& host, int channel, const std::string& points, const std::string& name) {
    TCruiseMgr m;
    m.Host = host;
    m.Channel = channel;
    m.LoadFromFile();
    m.GetNode(0)->SetPointsText(points);
    m.GetNode(15)->Name = name;
    return m.SaveToFile();
  };
  // All four saves go to one file before anything is read back, so a save that dropped another
  // camera's tracks would show below. The first two differ in channel alone, the others in host.
  ASSERT_TRUE(save("192.168.1.9", 0, "001005", "Gate"));
  ASSERT_TRUE(save("192.168.1.9", 1, "002006", "Yard"));
  ASSERT_TRUE(save(odd, 0, "003007", "门口 & <all>"));
  ASSERT_TRUE(save("192.168.1.10", 0, "004008", "Hall"));

  pugi::xml_document doc;
  ASSERT_TRUE(compat::LoadXmlFile(doc, scratch.Path + "data/ptzcruise.xml").ok);
  EXPECT_EQ(compat::AttrStr(doc.child("Root"), "Ver"), "1");
  // An XML element name cannot start with a digit, so the host gets a letter in front. The channel
  // is written zero-based here, while the attributes count tracks from 1: P1 is node 0.
  EXPECT_EQ(compat::AttrStr(doc.child("Root").child("H192.168.1.9").child("CH0"), "P1"), "001005");
  // The first entry spells out the tuple type, and the braced ones after it are converted to that
  // type.
  for (auto [host, channel, points, name] :
       {std::tuple{std::string("192.168.1.9"), 0, "001005", "Gate"}, {"192.168.1.9", 1, "002006", "Yard"},
        {odd, 0, "003007", "门口 & <all>"}, {"192.168.1.10", 0, "004008", "Hall"}}) {
    TCruiseMgr m;
    m.Host = host;
    m.Channel = channel;
    m.LoadFromFile();
    EXPECT_EQ(m.GetNode(0)->GetPointsText(), points) << host << channel;
    EXPECT_EQ(m.GetNode(15)->Name, name);
    // Track 1 was never changed by a save, so it must come back with its default name and not an
    // empty one.
    EXPECT_EQ(m.GetNode(1)->Name, "Cruise Track 02");
  }
  // A camera the file does not hold keeps what its tracks held.
  TCruiseMgr fresh;
  // The points are set before the load, so a load that cleared the tracks of an unknown camera
  // would be caught.
  fresh.Host = "10.0.0.1";
  fresh.GetNode(2)->SetPointsText("009009");
  fresh.LoadFromFile();
  EXPECT_EQ(fresh.GetNode(2)->GetPointsText(), "009009");
  // Valid track indexes run from 0 to 15, and an index just outside either end gives nullptr.
  EXPECT_EQ(fresh.GetNode(16), nullptr);
  EXPECT_EQ(fresh.GetNode(-1), nullptr);
}

// A PTZ file (presets or cruise tracks) that is there but does not read:
// cut short, noise, empty, a folder in its place.
struct DamagedPtzFile {
  // Goes into SCOPED_TRACE, so a failure names the kind of damage it happened with.
  const char* what;
  // What is written to the file. The checks compare against it later, and it is not used when
  // folder is true.
  std::string bytes;
  // When true, a directory is created under the file's name, which makes opening it as a file
  // fail.
  bool folder;
  const char* reason;  // nullptr: the parser's own words
};
// The cut-short text comes from the caller because the two files have different layouts. The order
// of the entries matters: the cruise start test picks the noise case by its index, 1.
std::vector<DamagedPtzFile> DamagedPtzFiles(const std::string& cutShort) {
  return {{"cut short", cutShort, false, nullptr},
          {"noise", testsupport::NoiseBytes(4096), false, nullptr},
          {"empty", "", false, "the file is empty"},
          {"a folder", "", true, "a folder stands in its place"}};
}
// Clears whatever the round before left, be it a file or a folder, since the cases alternate
// between the two. The parent is created first because the data folder may not exist yet. The
// ASSERT ends this function only, not the test that called it.
void PutDamaged(const std::string& file, const DamagedPtzFile& c) {
  std::filesystem::remove_all(file);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  if (c.folder) std::filesystem::create_directories(file);
  else ASSERT_TRUE(compat::AtomicWriteFile(file, c.bytes));
}
// The file is as it was put, and nothing was kept aside in its place.
void ExpectUntouched(const std::string& file, const DamagedPtzFile& c) {
  // Also tells whether a damaged file was replaced by a folder, or a folder by a file.
  EXPECT_EQ(std::filesystem::is_directory(file), c.folder);
  if (!c.folder) {
    // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not thousands of
    // noise bytes.
    EXPECT_TRUE(testsupport::ReadFile(file) == c.bytes) << "the damaged file was changed";
  }
  // Requires that no .bad entry is in the folder at all, so each round must remove its own copy
  // before the next one starts.
  EXPECT_EQ(BadFiles(std::filesystem::path(file).parent_path().string()), 0);
}
// What the operator is told of it when it is read: the file, why, what came
// of it, and what becomes of the file.
void ExpectTold(const std::string& text, const std::string& file, const DamagedPtzFile& c, const std::string& outcome) {
  // The message is checked from both ends, with the reason between them. For the empty file it
  // reads: the path, " cannot be read (the file is empty): ", the outcome, then what becomes of
  // the file.
  const std::string head = file + " cannot be read (";
  const std::string tail = "): " + outcome + ", and it is kept aside when a new one is saved in its place.";
  // rfind with start position 0 can match only at the beginning, so this is a "starts with" test.
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_TRUE(text.ends_with(tail)) << text;
  // Only the cases with a fixed reason are compared in full. Where the parser words the reason,
  // the text in between is left open.
  if (c.reason) {
    EXPECT_EQ(text, head + c.reason + tail);
  }
}
// A new file was saved in its place, and the operator told (text) where the
// damaged one is kept: one copy, holding what the file held.
void ExpectKeptAside(const std::string& text, const std::string& file, const DamagedPtzFile& c) {
  const auto copies = testsupport::BadCopies(std::filesystem::path(file).parent_path());
  // Fatal, because copies[0] is used right after it. More than one copy is as wrong as none.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(text, file + " could not be read: it is kept as " + copies[0].string() +
                      ", and a new one is saved in its place.");
  // A folder that stood in the file's place has to be kept as a folder, not turned into a file.
  EXPECT_EQ(std::filesystem::is_directory(copies[0]), c.folder);
  if (!c.folder) {
    EXPECT_TRUE(testsupport::ReadFile(copies[0]) == c.bytes) << "the damaged file is not kept whole";
  }
  // The file at the old path must now parse, which it could not do before the save.
  pugi::xml_document doc;
  EXPECT_TRUE(compat::LoadXmlFile(doc, file).ok) << "a new file is in its place";
}

// A save that cannot write (a read-only data folder, where this machine can
// make one) is told and leaves the damaged file as it was.
template <typename Save>
void ExpectAFailedWriteLeavesIt(const std::string& file, const DamagedPtzFile& c, testsupport::BoxCloser& boxes,
                                const std::string& told, Save save) {
  // The caller saves again after this function and expects success, so the folder has to be
  // writable again once this object goes out of scope.
  testsupport::ReadOnlyFolder readOnly(std::filesystem::path(file).parent_path().string());
  // Where the folder cannot be made read-only the write would succeed, so nothing is checked.
  // boxes.texts then still holds its earlier messages, which is why the callers clear it
  // themselves afterwards.
  if (!readOnly.Works()) return;
  // Drops the messages of the earlier steps, so the comparison below covers just what this save
  // told.
  boxes.texts.clear();
  save();
  EXPECT_EQ(boxes.texts, std::vector<std::string>{file + told});
  ExpectUntouched(file, c);
}

TEST(CruiseStore, ADamagedFileIsToldAndKeptAsideWhenTheEditorSavesOverIt) {
  testsupport::WidgetApp();
  ScratchFolder scratch;
  const std::string file = scratch.Path + "data/ptzcruise.xml";
  // The text breaks off inside a tag, after the points of the very host that is read below. A
  // reader that accepted the part it could parse would show 001005.
  for (const auto& c : DamagedPtzFiles("<?xml version=\"1.0\"?><Root Ver=\"1\"><H1.2.3.4><CH0 P1=\"001005\"")) {
    SCOPED_TRACE(c.what);
    PutDamaged(file, c);
    TCruiseMgr m;
    m.Host = "1.2.3.4";
    // Given before the failing load, to show that the load changes nothing in memory.
    m.GetNode(1)->SetPointsText("009009");
    EXPECT_FALSE(m.LoadFromFile());
    EXPECT_FALSE(m.Fault.empty());
    EXPECT_EQ(m.GetNode(1)->GetPointsText(), "009009") << "the tracks keep what they held";
    ExpectUntouched(file, c);

    // The editor tells it when it opens; its OK keeps the file aside and
    // saves the tracks in its place.
    testsupport::BoxCloser boxes;
    TfrmPTZCruiseMgr editor;
    editor.Host = "1.2.3.4";
    editor.show();
    // The message comes up through the event loop after show, so the test waits for it. The ASSERT
    // guards the access to texts[0].
    ASSERT_TRUE(WaitUntil([&] { return boxes.texts.size() == 1; }, 5000));
    ExpectTold(boxes.texts[0], file, c, "the tracks show none of it");
    // First OK, with the folder read-only: the save fails, and the editor must stay open so that
    // the operator's tracks are not lost.
    ExpectAFailedWriteLeavesIt(file, c, boxes, " cannot be written: the tracks are not saved.",
                               [&] { QTest::mouseClick(editor.btnOK, Qt::LeftButton); });
    EXPECT_TRUE(editor.isVisible()) << "the tracks stay in the editor";
    boxes.texts.clear();
    // Second OK, with the folder writable: the same click now moves the damaged file aside, saves
    // and closes the editor.
    QTest::mouseClick(editor.btnOK, Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1u);
    ExpectKeptAside(boxes.texts[0], file, c);
    EXPECT_FALSE(editor.isVisible());
    // The new file reads without a fault, so saving over it must not put another copy aside. The
    // count stays at 1.
    TCruiseMgr again;
    again.Host = "1.2.3.4";
    EXPECT_TRUE(again.LoadFromFile());
    EXPECT_TRUE(again.SaveToFile());
    EXPECT_EQ(BadFiles(scratch.Path + "data"), 1) << "kept aside once";
    // Removes the copy, because the next round starts by expecting no .bad entry in the folder.
    std::filesystem::remove_all(testsupport::BadCopies(scratch.Path + "data")[0]);
  }
}

// ------------------------------------------------------------- PTZ panel

class PanelTest : public ::testing::Test {
 protected:
  // The application object must exist before any widget is built. The handlers only record what
  // the panel raises, so a test compares whole events of code, stop flag and speed.
  void SetUp() override {
    testsupport::WidgetApp();
    panel = std::make_unique<TfrmPTZPanel>();
    panel->InitPanel(true);
    panel->resize(222, 262);
    panel->show();
    panel->OnPTZControl = [this](QObject*, int code, bool stop, int speed) { controls.emplace_back(code, stop, speed); };
    panel->OnPTZCommandEx = [this](QObject*, int code, bool stop, int speed) { extended.emplace_back(code, stop, speed); };
  }
  // Built before SetUp runs and, being declared ahead of the panel, destroyed after it, so the
  // panel never outlives its data folder.
  ScratchFolder scratch;
  std::unique_ptr<TfrmPTZPanel> panel;
  // Events as (code, stop, speed). For preset commands the third value carries the zero-based row
  // instead of a speed.
  std::vector<std::tuple<int, bool, int>> controls, extended;
};

// Follows presets through adding, deleting and calling. Each sends a command by row, but only the
// first 32 rows also pass a name to the owner, and the owner can refuse it.
TEST_F(PanelTest, PresetsOfTheAdvancedPageGoToTheOwnerByRowAndKeepNamesForTheFirst32) {
  std::vector<std::tuple<int, int, std::string>> named;
  panel->OnPresetName = [&](QObject*, int code, int row, const std::string& name) {
    named.emplace_back(code, row, name);
    return true;
  };
  int changed = 0;
  panel->OnPresetChanged = [&](QObject*) { ++changed; };
  int asked = 0;
  panel->OnGetPresetNames = [&](QObject*) { ++asked; };
  QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
  ASSERT_TRUE(panel->pnAdv->isVisible());
  // Opening the page asks the owner for the names once.
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(panel->lvPoint->topLevelItemCount(), 255);
  EXPECT_EQ(panel->lvPoint->topLevelItem(254)->text(0), "255");

  panel->sePoint->SetValue(255);  // the spin box picks the row
  EXPECT_EQ(panel->lvPoint->currentItem(), panel->lvPoint->topLevelItem(254));
  // Preset 40 is row 39, beyond the 32 rows that keep names: the command goes out, but no name is
  // offered and the row still shows "None".
  panel->sePoint->SetValue(40);
  panel->edPreset->setText("Door");
  QTest::mouseClick(panel->lb2, Qt::LeftButton);  // Add
  ASSERT_EQ(controls.size(), 1u);
  // Code 20 stores a preset. The command is sent once with the stop flag set, and 39 is the row.
  EXPECT_EQ(controls[0], std::make_tuple(20, true, 39));
  EXPECT_TRUE(named.empty()) << "rows past 32 keep no name";
  EXPECT_EQ(panel->lvPoint->topLevelItem(39)->text(1), "None");

  // Row 1 named "None" is stored under its number.
  panel->sePoint->SetValue(1);
  panel->edPreset->setText("None");
  QTest::mouseClick(panel->lb2, Qt::LeftButton);
  ASSERT_EQ(named.size(), 1u);
  // "None" is what a row without a name shows, so it cannot serve as a name itself. The number 1
  // is stored in its place.
  EXPECT_EQ(named[0], std::make_tuple(20, 0, std::string("1")));
  EXPECT_EQ(panel->lvPoint->topLevelItem(0)->text(1), "1");
  QTest::mouseClick(panel->lb3, Qt::LeftButton);  // Delete
  EXPECT_EQ(std::get<0>(named.back()), 21);
  EXPECT_EQ(panel->lvPoint->topLevelItem(0)->text(1), "None");
  // One change from the add and one from the delete of row 1. The add on row 39 raised none.
  EXPECT_EQ(changed, 2);
  QTest::mouseClick(panel->lb4, Qt::LeftButton);  // Call
  EXPECT_EQ(controls.back(), std::make_tuple(22, true, 0));
  // Calling a preset sends code 22 but passes no name, so the count stays at the add and the
  // delete.
  EXPECT_EQ(named.size(), 2u);

  // An owner that refuses the name leaves the row as it was.
  panel->OnPresetName = [](QObject*, int, int, const std::string&) { return false; };
  panel->edPreset->setText("Kept out");
  QTest::mouseClick(panel->lb2, Qt::LeftButton);
  EXPECT_EQ(panel->lvPoint->topLevelItem(0)->text(1), "None");
  EXPECT_EQ(changed, 2);
  QTest::mouseClick(panel->lbClose, Qt::LeftButton);
  EXPECT_FALSE(panel->pnAdv->isVisible());
}

TEST_F(PanelTest, PadButtonsSendWhileHeldAndExtendedButtonsAlternate) {
  // Press and release are sent separately, because movement starts with the press (stop false) and
  // ends with the release (stop true) at the same speed.
  QTest::mousePress(panel->btnLeft, Qt::LeftButton);
  QTest::mouseRelease(panel->btnLeft, Qt::LeftButton);
  const int pan = static_cast<int>(panel->tbSpeed->Position());
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[0], std::make_tuple(0, false, pan));
  EXPECT_EQ(controls[1], std::make_tuple(0, true, pan));
  QTest::mouseClick(panel->btnZoomAdd, Qt::LeftButton);
  // Zoom takes its speed from the lens track bar, not from the pan one. Its click fills entries 2
  // and 3, so the auto button's events start at entry 4.
  EXPECT_EQ(controls[2], std::make_tuple(14, false, static_cast<int>(panel->tbLens->Position())));
  QTest::mouseClick(panel->btnPTZAuto, Qt::LeftButton);
  QTest::mouseClick(panel->btnPTZAuto, Qt::LeftButton);
  EXPECT_EQ(std::get<0>(controls[4]), 8);
  EXPECT_EQ(std::get<0>(controls[5]), 9);
  EXPECT_TRUE(std::get<1>(controls[5]));

  // Extended buttons start and stop on alternate clicks: four clicks give start, stop, start, stop
  // in entries 0 to 3. The mirror button's first click is then a start, whatever the patrol button
  // has counted.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(panel->btnHPatrol, Qt::LeftButton);
  QTest::mouseClick(panel->btnMirrorUpDown, Qt::LeftButton);
  ASSERT_EQ(extended.size(), 5u);
  EXPECT_EQ(extended[0], std::make_tuple(0, false, pan));
  EXPECT_FALSE(std::get<1>(extended[2]));
  EXPECT_TRUE(std::get<1>(extended[3])) << "the fourth click stops";
  EXPECT_EQ(extended[4], std::make_tuple(2, false, pan)) << "each button counts its own clicks";
  QTest::mouseClick(panel->btnPointAdd, Qt::LeftButton);
  QTest::mouseClick(panel->btnPointAdd, Qt::LeftButton);
  EXPECT_EQ(std::get<1>(extended[5]), false);
  EXPECT_EQ(std::get<1>(extended[6]), true);

  // An owner that refuses control hears nothing more.
  panel->OnCanControl = [](QObject*) { return false; };
  QTest::mouseClick(panel->btnVPatrol, Qt::LeftButton);
  EXPECT_EQ(extended.size(), 7u);
}

TEST_F(PanelTest, SpeedLevelsMoveTheTrackAndTheMenuOnlyInRange) {
  // Each level is worth 33 steps of the track, so the speed is 33 times the level plus one.
  EXPECT_EQ(TfrmPTZPanel::SpeedOfLevel(0), 33);
  EXPECT_EQ(TfrmPTZPanel::SpeedOfLevel(1), 66);
  EXPECT_EQ(TfrmPTZPanel::SpeedOfLevel(2), 99);
  EXPECT_EQ(panel->tbSpeed->Position(), 66) << "the setting's level 1 at start";
  panel->SetSpeedLevel(2);
  EXPECT_EQ(panel->tbSpeed->Position(), 99);
  EXPECT_TRUE(ItemOfTag(panel->pmSpeed, 2)->isChecked());
  // A level outside 0 to 2 is kept and returned as given, but the track stays at 99 and the menu
  // keeps its tick on level 2.
  for (int wrong : {-1, 3, 200}) {
    panel->SetSpeedLevel(wrong);
    EXPECT_EQ(panel->SpeedLevel(), wrong);
    EXPECT_EQ(panel->tbSpeed->Position(), 99);
    EXPECT_TRUE(ItemOfTag(panel->pmSpeed, 2)->isChecked());
  }
  // The menu asks the owner on opening and tells it the item clicked.
  std::vector<std::pair<bool, int>> asked;
  // One handler serves both directions. With get true the owner fills in level; with get false
  // level holds the item clicked. The value is recorded before it is overwritten.
  panel->OnSpeedLevel = [&](QObject*, bool get, int& level) {
    asked.emplace_back(get, level);
    if (get) level = 0;
  };
  QTest::mouseClick(panel->btnSpeed, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return panel->pmSpeed->isVisible(); }, 2000));
  // The owner answered level 0, so opening the menu has already moved the track to 33.
  EXPECT_EQ(panel->tbSpeed->Position(), 33);
  EXPECT_TRUE(ItemOfTag(panel->pmSpeed, 0)->isChecked());
  ItemOfTag(panel->pmSpeed, 1)->trigger();
  // Triggering the action from code does not close the popup as a real click would, so it is
  // hidden here.
  panel->pmSpeed->hide();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], std::make_pair(false, 1));
  EXPECT_EQ(panel->tbSpeed->Position(), 66);
  // The default passed is 0, so reading 66 proves that the value was stored.
  EXPECT_EQ(RegReadInt("PANSpeed", 0), 66) << "the pan speed is kept for the next start";
  // Quality and IR answers outside their ranges tick nothing.
  panel->SetQualityLevel(2);
  // 9 matches none of the five items, and the tick set by level 2 must stay.
  panel->SetQualityLevel(9);
  EXPECT_TRUE(panel->pmQuality->findChild<QAction*>("NQ2")->isChecked());
  EXPECT_EQ(panel->pmQuality->actions().size(), 5);
  panel->SetIRMode(-7);
  EXPECT_TRUE(ItemOfTag(panel->pmIR, 1)->isChecked());
}

// The spin box counts tracks from 1 and the event from 0, so 16 arrives as 15. The actions are 0
// for start, 1 for stop and 2 for configure.
TEST_F(PanelTest, CruiseLabelsNameTheTrackOfTheSpinBox) {
  std::vector<std::pair<int, int>> cruise;
  panel->OnCruise = [&](QObject*, int track, int action) { cruise.emplace_back(track, action); };
  QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
  panel->seCruise->SetValue(16);
  QTest::mouseClick(panel->lbStart, Qt::LeftButton);
  panel->seCruise->SetValue(3);
  QTest::mouseClick(panel->lbStop, Qt::LeftButton);
  QTest::mouseClick(panel->lbConfig, Qt::LeftButton);
  EXPECT_EQ(cruise, (std::vector<std::pair<int, int>>{{15, 0}, {2, 1}, {2, 2}}));
}

// ------------------------------------------------ preset names (PTZ.xml)

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WidgetApp();
    reader.Host = "192.168.1.9";
    reader.Channel = 0;
    TfrmPreviewTool::THost host;
    // The tool gets the address of the fixture's reader, so a test switches cameras by changing
    // Host or Channel on it.
    host.GetCurrentDirect = [this] { return &reader; };
    // Grants just bits 4 and 5 of group 3, so a question about any other right is refused. The
    // rights flag is read at each call, so clearing it takes effect at once.
    host.HasRight = [this](int group, int bit) { return rights && group == 3 && (bit == 4 || bit == 5); };
    tool = std::make_unique<TfrmPreviewTool>(host);
    tool->resize(222, 300);
    tool->show();
  }
  ScratchFolder scratch;
  // Declared before the tool, so it is destroyed after it and the pointer handed out stays valid.
  TNetDVRDirect reader;
  bool rights = true;
  std::unique_ptr<TfrmPreviewTool> tool;
};

TEST_F(ToolTest, PresetNamesAreKeptPerHostAndChannelWhateverTheHostText) {
  TfrmPTZPanel* panel = tool->PTZPanel();
  QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
  panel->sePoint->SetValue(1);
  panel->edPreset->setText("Gate");
  QTest::mouseClick(panel->lb2, Qt::LeftButton);
  pugi::xml_document doc;
  ASSERT_TRUE(compat::LoadXmlFile(doc, scratch.Path + "data/PTZ.xml").ok);
  // Here the host gets an underscore in front and the channel counts from 1: channel 0 is CH1, and
  // preset 1 is P1. The cruise file writes its channels from 0.
  EXPECT_EQ(compat::AttrStr(doc.child("Root").child("_192.168.1.9").child("CH1"), "P1"), "Gate");
  EXPECT_NE(testsupport::ReadFile(scratch.Path + "data/PTZ.xml")
                .find("<!--Pay attention to, can not modify the contents!-->"),
            std::string::npos);

  // Another camera reads its own names; opening the page loads them.
  reader.Channel = 1;
  // The names are loaded when the page opens, so after a change of camera it is closed and opened
  // again.
  QTest::mouseClick(panel->lbClose, Qt::LeftButton);
  QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
  EXPECT_EQ(panel->lvPoint->topLevelItem(0)->text(1), "None");
  EXPECT_TRUE(panel->IsCurrentCamera("192.168.1.9", 1));
  reader.Channel = 0;
  QTest::mouseClick(panel->lbClose, Qt::LeftButton);
  QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
  EXPECT_EQ(panel->lvPoint->topLevelItem(0)->text(1), "Gate");

  // A host text that is no element name, and a file that stopped parsing.
  reader.Host = "a<b> \"c\"";
  panel->sePoint->SetValue(2);
  panel->edPreset->setText("Yard & <gate>");
  QTest::mouseClick(panel->lb2, Qt::LeftButton);
  // The list is zero-based, so preset 2 is entry 1. The markup characters must come back as typed,
  // from the host as well as from the name.
  EXPECT_EQ(TfrmPreviewTool::ReadPresetNames(reader.Host, 0)[1], "Yard & <gate>");
  EXPECT_EQ(TfrmPreviewTool::ReadPresetNames("192.168.1.9", 0)[0], "Gate");

  // Without the right to keep names nothing is written.
  rights = false;
  // Stands ready before the click, because the refusals are shown as message boxes while the click
  // is being handled.
  testsupport::BoxCloser boxes(QDialog::Rejected, 10);
  panel->sePoint->SetValue(4);
  panel->edPreset->setText("Refused");
  QTest::mouseClick(panel->lb2, Qt::LeftButton);
  // The preset command and the name each meet the missing right.
  EXPECT_EQ(boxes.texts, std::vector<std::string>(2, TfrmPreviewTool::kNoRight));
  // A direction pressed and released tells it once.
  QTest::mouseClick(panel->lbClose, Qt::LeftButton);
  QTest::mousePress(panel->btnUp, Qt::LeftButton);
  QTest::mouseRelease(panel->btnUp, Qt::LeftButton);
  // Two messages from the preset and one from the press. The release adds none, although it is an
  // event of its own.
  EXPECT_EQ(boxes.texts.size(), 3u);
  // Checked in the stored names and in the list, since a refused name must appear in neither.
  EXPECT_EQ(TfrmPreviewTool::ReadPresetNames(reader.Host, 0)[3], "None");
  EXPECT_EQ(panel->lvPoint->topLevelItem(3)->text(1), "None");
}

// A damaged PTZ.xml is told when the preset page opens; a preset name saved
// then keeps the file aside, says where, and saves the name in its place.
TEST_F(ToolTest, ADamagedPresetFileIsToldAndKeptAsideWhenAPresetNameIsSaved) {
  TfrmPTZPanel* panel = tool->PTZPanel();
  const std::string file = TfrmPreviewTool::PresetFile();
  // The part before the break names the fixture's camera and a first preset "Gate", so a partial
  // read would show in row 0.
  for (const auto& c : DamagedPtzFiles("<?xml version=\"1.0\"?><Root><_192.168.1.9><CH1 P1=\"Gate\"")) {
    SCOPED_TRACE(c.what);
    PutDamaged(file, c);
    // A new recorder for each round, so the wait below counts just the messages of this round.
    testsupport::BoxCloser boxes;
    QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return boxes.texts.size() == 1; }, 5000));
    ExpectTold(boxes.texts[0], file, c, "the list shows none of its names");
    EXPECT_EQ(panel->lvPoint->topLevelItem(0)->text(1), "None");
    ExpectUntouched(file, c);

    panel->sePoint->SetValue(3);
    panel->edPreset->setText("After");
    ExpectAFailedWriteLeavesIt(file, c, boxes, " cannot be written: the name is not saved.",
                               [&] { QTest::mouseClick(panel->lb2, Qt::LeftButton); });
    // From the second round on this row showed "After" when the page was closed, so this also
    // proves that opening the page over a damaged file resets the old names.
    EXPECT_EQ(panel->lvPoint->topLevelItem(2)->text(1), "None") << "the list shows no name it did not keep";
    boxes.texts.clear();
    QTest::mouseClick(panel->lb2, Qt::LeftButton);
    ASSERT_FALSE(boxes.texts.empty());
    ExpectKeptAside(boxes.texts[0], file, c);
    EXPECT_EQ(panel->lvPoint->topLevelItem(2)->text(1), "After");
    EXPECT_EQ(TfrmPreviewTool::ReadPresetNames(reader.Host, 0)[2], "After");
    // The next round needs the page closed, because the damaged file is told when the page opens.
    QTest::mouseClick(panel->lbClose, Qt::LeftButton);
    std::filesystem::remove_all(testsupport::BadCopies(std::filesystem::path(file).parent_path())[0]);
  }
}

// A cruise track started from the panel over a damaged ptzcruise.xml is
// told, not started as an empty track.
TEST_F(ToolTest, ACruiseStartedOverADamagedTrackFileIsTold) {
  TfrmPTZPanel* panel = tool->PTZPanel();
  // Used only for the path of the track file; it loads and saves nothing here.
  TCruiseMgr tracks;
  // Picks the noise case. The cut-short text is left empty because that entry is not used.
  const auto c = DamagedPtzFiles("")[1];
  PutDamaged(tracks.FileName, c);
  testsupport::BoxCloser boxes;
  QTest::mouseClick(panel->btnAdv, Qt::LeftButton);
  QTest::mouseClick(panel->lbStart, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !boxes.texts.empty(); }, 5000));
  // The wait asks for at least one message, so the last one is taken as the answer to Start.
  ExpectTold(boxes.texts.back(), tracks.FileName, c, "the cruise is not started");
  ExpectUntouched(tracks.FileName, c);
}

// Page 0 is the PTZ page. Going to the colour page raises the event once, and coming back raises
// nothing.
TEST_F(ToolTest, TheColourTabRaisesItsEventAndThePTZTabComesBack) {
  int raised = 0;
  tool->OnColorPage = [&](QObject*) { ++raised; };
  EXPECT_EQ(tool->ActivePage(), 0);
  QTest::mouseClick(tool->btnColor, Qt::LeftButton);
  EXPECT_TRUE(tool->IsColorPageActive());
  EXPECT_TRUE(tool->btnColor->Down());
  EXPECT_FALSE(tool->btnPTZ->Down());
  EXPECT_EQ(raised, 1);
  QTest::mouseClick(tool->btnPTZ, Qt::LeftButton);
  EXPECT_EQ(tool->ActivePage(), 0);
  EXPECT_EQ(raised, 1);
}

// ------------------------------------------------------------ colour frame

TEST(ColourFrame, SettersRaiseNoEventAndDefaultRaisesOnePerChangedBarPlusOne) {
  testsupport::WidgetApp();
  TfrmSetColor frame;
  frame.show();
  std::vector<bool> events;
  frame.OnColorChange = [&](QObject*, bool all) { events.push_back(all); };
  // Both bars stand at 50. The setters write the value box directly but only post the move of the
  // bar, so without running events the bar still reads 50.
  frame.SetBrightness(30);
  frame.SetContrast(80);
  EXPECT_EQ(frame.Edit2->text(), "30") << "the value box shows it at once";
  EXPECT_EQ(frame.GetBrightness(), 50) << "the bar moves when the posted move is handled";
  // Waiting runs the event loop, which handles the posted moves. The event list must still be
  // empty after that.
  ASSERT_TRUE(WaitUntil([&] { return frame.GetBrightness() == 30; }, 2000));
  EXPECT_EQ(frame.GetContrast(), 80);
  EXPECT_TRUE(events.empty());

  // Brightness goes from 30 to 50 and contrast from 80 to 50, one event each, and a closing one
  // makes three, all with the flag false.
  QTest::mouseClick(frame.lbDefault, Qt::LeftButton);
  EXPECT_EQ(events, std::vector<bool>(3, false)) << "two bars changed, then once more";
  EXPECT_EQ(frame.GetBrightness(), 50);
  EXPECT_EQ(frame.Edit1->text(), "50");
  events.clear();
  QTest::mouseClick(frame.lbDefault, Qt::LeftButton);
  // With the bars already at their defaults only the closing event is left.
  EXPECT_EQ(events.size(), 1u);

  // An operator's move shows the value and reports it.
  events.clear();
  frame.sbColor->setFocus();
  QTest::keyClick(frame.sbColor, Qt::Key_Up);
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(frame.Edit4->text(), QString::number(frame.GetHue()));
  EXPECT_NE(frame.GetHue(), 50);
}

// ----------------------------------------------------------- cruise editor

TEST(CruiseEditor, ThePickerUpdatesPointsItHoldsAppendsNewOnesAndOKSavesAllTracks) {
  testsupport::WidgetApp();
  ScratchFolder scratch;
  {
    // Another channel of the same host in the same file. It is read again at the end to show that
    // OK on channel 1 does not touch it.
    TCruiseMgr other;
    other.Host = "10.1.1.1";
    other.Channel = 3;
    other.GetNode(0)->SetPointsText("007007");
    ASSERT_TRUE(other.SaveToFile());
    TCruiseMgr m;
    m.Host = "10.1.1.1";
    m.Channel = 1;
    m.GetNode(0)->SetPointsText("004010");  // preset 5 for 10 s
    ASSERT_TRUE(m.SaveToFile());
  }
  TfrmPTZCruiseMgr editor;
  // Host and channel are set before show, because showing the editor loads the tracks of that
  // camera.
  editor.Host = "10.1.1.1";
  editor.Channel = 1;
  editor.show();
  ASSERT_EQ(editor.lvGroup->topLevelItemCount(), 16);
  ASSERT_EQ(editor.lvCamera->topLevelItemCount(), 1);
  EXPECT_EQ(editor.lvCamera->topLevelItem(0)->text(0), "5");
  EXPECT_EQ(editor.lbCount->text(), "Total 1");

  editor.actAdd->trigger();
  ASSERT_TRUE(editor.pnPointCfg->isVisible());
  EXPECT_EQ(editor.chklstPoint->item(4)->checkState(), Qt::Checked) << "presets of the track come ticked";
  editor.chklstPoint->item(8)->setCheckState(Qt::Checked);  // preset 9
  // The time applies to all ticked presets: preset 5 goes from 10 s to 7 s in place, and preset 9
  // is appended with 7 s, giving 004007 and then 008007.
  editor.seTime->SetValue(7);
  QTest::mouseClick(editor.btnPointOK, Qt::LeftButton);
  EXPECT_FALSE(editor.pnPointCfg->isVisible());
  ASSERT_EQ(editor.lvCamera->topLevelItemCount(), 2);
  EXPECT_EQ(editor.lvCamera->topLevelItem(0)->text(1), "7");
  EXPECT_EQ(editor.lvCamera->topLevelItem(1)->text(0), "9");
  EXPECT_EQ(editor.Manager().GetNode(0)->GetPointsText(), "004007008007");

  // Copy and paste, reorder, rename, delete.
  editor.lvCamera->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_FALSE(editor.actPaste->isEnabled());
  editor.actCopy->trigger();
  ASSERT_TRUE(editor.actPaste->isEnabled());
  // The copy goes to the end even though the track already holds preset 9, so duplicates are
  // allowed here.
  editor.actPaste->trigger();
  EXPECT_EQ(editor.Manager().GetNode(0)->GetPointsText(), "004007008007008007");
  // The pasted row must come unticked, since the delete below works on ticked rows and would
  // otherwise take two.
  EXPECT_EQ(editor.lvCamera->topLevelItem(2)->checkState(0), Qt::Unchecked);
  // Row 0 ends at index 2 and the other two move up. The ticked row goes from 1 to 0 and keeps its
  // tick.
  editor.MoveRow(0, 2);
  EXPECT_EQ(editor.Manager().GetNode(0)->GetPointsText(), "008007008007004007");
  EXPECT_EQ(editor.lvCamera->topLevelItem(2)->text(0), "5");
  editor.actDelete->trigger();  // the ticked row (now the first)
  EXPECT_EQ(editor.Manager().GetNode(0)->GetPointsText(), "008007004007");
  EXPECT_EQ(editor.lbCount->text(), "Total 2");
  editor.lvGroup->setCurrentItem(editor.lvGroup->topLevelItem(2));
  // Setting the current item from code is not a click, so the click handler is called directly.
  editor.lvGroupClick();
  editor.actModify->trigger();
  ASSERT_TRUE(editor.pnGroup->isVisible());
  editor.edGroupName->setText("Night round");
  QTest::mouseClick(editor.lbGroupOK, Qt::LeftButton);
  EXPECT_EQ(editor.lvGroup->topLevelItem(2)->text(1), "Night round");

  // Clearing asks first.
  bool answer = false;
  // A static hook that captures a local by reference. It must be reset before the test returns, so
  // no ASSERT should stand between here and the reset.
  TfrmPTZCruiseMgr::Confirm = [&](const std::string&) { return answer; };
  editor.lvGroup->setCurrentItem(editor.lvGroup->topLevelItem(0));
  editor.lvGroupClick();
  editor.actClear->trigger();
  EXPECT_EQ(editor.Manager().GetNode(0)->GetCount(), 2);
  TfrmPTZCruiseMgr::Confirm = nullptr;

  QTest::mouseClick(editor.btnOK, Qt::LeftButton);
  EXPECT_EQ(editor.result(), QDialog::Accepted);
  TCruiseMgr saved;
  saved.Host = "10.1.1.1";
  saved.Channel = 1;
  saved.LoadFromFile();
  EXPECT_EQ(saved.GetNode(0)->GetPointsText(), "008007004007");
  EXPECT_EQ(saved.GetNode(2)->Name, "Night round");
  TCruiseMgr other;
  other.Host = "10.1.1.1";
  other.Channel = 3;
  other.LoadFromFile();
  EXPECT_EQ(other.GetNode(0)->GetPointsText(), "007007");
}

// ------------------------------------------------------------ screenshots

#ifdef VISTAMON_SCREENSHOT_DIR
void Shot(QWidget& w, const char* name) {
  // grab paints the widget into a picture without reading the screen. The pending events are run
  // first, so layouts and repaints have settled.
  QDir().mkpath(VISTAMON_SCREENSHOT_DIR);
  QApplication::processEvents();
  EXPECT_TRUE(w.grab().save(QStringLiteral(VISTAMON_SCREENSHOT_DIR "/%1.png").arg(QString::fromLatin1(name))));
}

TEST(PTZScreenshots, ThePanelPagesTheCruiseEditorTheColourFrameAndThePresetDropDown) {
  testsupport::WidgetApp();
  ScratchFolder scratch;
  // Set before the tool is built, so that its buttons can load their pictures. The ASSERT below
  // stops the test when a picture is empty.
  SkinPath = VISTAMON_PROGRAM_DIR "/skin/blue/";
  TNetDVRDirect reader;
  reader.Host = "192.168.1.9";
  TfrmPreviewTool::THost host;
  host.GetCurrentDirect = [&] { return &reader; };
  host.HasRight = [](int, int) { return true; };
  TfrmPreviewTool tool(host);
  tool.resize(222, 262);
  tool.show();
  ASSERT_FALSE(tool.PTZPanel()->btnUp->Pic().Empty()) << "the skin's pictures";
  Shot(tool, "preview_tool_ptz");
  QTest::mouseClick(tool.PTZPanel()->btnAdv, Qt::LeftButton);
  Shot(tool, "preview_tool_ptz_advanced");
  QTest::mouseClick(tool.PTZPanel()->lbClose, Qt::LeftButton);
  QTest::mouseClick(tool.btnColor, Qt::LeftButton);
  tool.ColorFrame()->SetBrightness(70);
  tool.ColorFrame()->SetHue(20);
  // The bars move only when the posted moves are handled. Hue was set last, so the test waits for
  // it before taking the picture.
  ASSERT_TRUE(WaitUntil([&] { return tool.ColorFrame()->GetHue() == 20; }, 2000));
  Shot(tool, "preview_tool_color");
  TfrmSetColor frame;
  frame.resize(240, 280);
  frame.show();
  Shot(frame, "colour_frame");

  TfrmPrePoint drop;
  drop.show();
  Shot(drop, "preset_dropdown");

  TCruiseMgr tracks;
  tracks.Host = reader.Host;
  // Three points: preset 1 for 10 s, preset 5 for 5 s and preset 9 for 20 s. They are saved first
  // because the editor reads its tracks from the file.
  tracks.GetNode(0)->SetPointsText("000010004005008020");
  tracks.GetNode(0)->Name = "门口巡航";
  ASSERT_TRUE(tracks.SaveToFile());
  TfrmPTZCruiseMgr editor;
  editor.Host = reader.Host;
  editor.show();
  Shot(editor, "cruise_editor");
  editor.actAdd->trigger();
  Shot(editor, "cruise_editor_picker");
}
#endif

}  // namespace
