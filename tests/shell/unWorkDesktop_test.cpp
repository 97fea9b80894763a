// The work desktop: layouts per name in data/Desktop.xml, the group-tour
// forms, reading defaults, and opening the saved windows into the grid.
#include "shell/unWorkDesktop.h"

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "compat/paths.h"
#include "compat/xml.h"
#include "core/Device.h"
#include "core/StreamCore.h"
#include "core/unDVRDataCore.h"
#include "core/unPreChannelThread.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"
#include "tests/core/FakeDVR.h"
#include "tests/support/HostileXml.h"
#include "tests/support/QtApp.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Never reaches a device: opening is the preview-opening thread's business.
class IdleDVR : public StubDVR {
 public:
  int OpenChannel(BYTE, BYTE, BYTE, HWND) override { return -1; }
  bool CloseChannel(int) override { return true; }
};

class WorkDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    devices = std::make_unique<TDeviceManager>(scratch.Dir + "/DevData.xml");
    TLayer* layer = devices->AddLayer(true);
    for (int i = 0; i < 2; ++i) {
      TNetDVR* record = layer->AddDevice();
      record->DeviceName = "CAM" + std::to_string(i + 1);
      record->Host = "127.0.0." + std::to_string(2 + i);
      record->Port = 8000;
      record->ChannelCount = 4;
      records.push_back(record);
      auto dvr = std::make_unique<IdleDVR>();
      dvr->Host = record->Host;
      dvr->Port = record->Port;
      adapters.push_back(std::move(dvr));
    }
    devices->BuildCenterTree(&tree, true);
    grid.SetChannelCount(64);
    grid.SetSplitter(9);
    view = std::make_unique<TLiveView>(&grid, &opener, [this](const std::string& host, WORD port) {
      for (auto& a : adapters)
        if (a->Host == host && a->Port == port) return static_cast<TNetDVRBase*>(a.get());
      return static_cast<TNetDVRBase*>(nullptr);
    });
  }
  void TearDown() override {
    view->CloseAllVideo();
    view.reset();
    opener.TerminateAndWait();
  }

  std::string FileText() const {
    std::string bytes;
    compat::ReadFile(TWorkDesktop::FilePath(), bytes);
    return bytes;
  }
  TWorkDesktop Desktop(const std::string& name) {
    TWorkDesktop d(view.get(), &tree);
    d.Name = name;
    return d;
  }

  static void SetUpTestSuite() { testsupport::WidgetApp(); }

  ScratchFolder scratch;
  std::unique_ptr<TDeviceManager> devices;
  std::vector<TNetDVR*> records;
  std::vector<std::unique_ptr<IdleDVR>> adapters;
  TStreamMgr hub{nullptr};
  TPreChannelThread opener{&hub};
  TPreviewFrame grid{nullptr};
  QTreeWidget tree;
  std::unique_ptr<TLiveView> view;
};

TEST_F(WorkDesktop, SavedWindowsOpenAgainInTheirWindowsAndOtherNamesSurvive) {
  // The group-tour panel's layout is already there.
  TWorkDesktop group = Desktop("Group");
  group.GroupRunning = true;
  group.TourWindow = -1;
  group.GroupIndex = 2;
  ASSERT_TRUE(group.Save());

  // The main window shows each device on or off line in its node's picture.
  for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it)
    if (TLiveView::DeviceOfNode(*it) == records[1]) (*it)->setData(0, TREE_ROLE_IMAGE, 5);
  // Two windows of the same device and one of the other.
  TWorkDesktop saved = Desktop("admin");
  saved.AddItem("127.0.0.2", 8000, 1, 0);
  saved.AddItem("127.0.0.2", 8000, 3, 4);
  saved.AddItem("127.0.0.3", 8000, 2, 7);
  saved.AddItem("127.0.0.3", 8000, 0, 12);  // beyond the saved split: skipped
  saved.SplitCount = 9;
  saved.OpenSaved();
  const std::vector<std::pair<int, int>> shown = {{0, 1}, {4, 3}, {7, 2}};
  for (auto [window, channel] : shown) {
    const TNetDVRDirect* reader = TLiveView::ReaderOf(grid.GetChannel(window));
    ASSERT_NE(reader, nullptr) << window;
    EXPECT_EQ(reader->Channel, channel);
  }
  EXPECT_EQ(TLiveView::ReaderOf(grid.GetChannel(12)), nullptr);

  TWorkDesktop user = Desktop("admin");
  ASSERT_TRUE(user.Save());
  ASSERT_EQ(user.Count(), 3);

  TWorkDesktop back = Desktop("admin");
  ASSERT_TRUE(back.Load(false));
  EXPECT_EQ(back.SplitCount, 9);
  EXPECT_FALSE(back.GroupRunning);
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.GetItem(1)->WindowIndex, 4);
  EXPECT_EQ(back.GetItem(2)->Host, "127.0.0.3");
  EXPECT_FALSE(back.GetItem(3).has_value());
  EXPECT_EQ(back.Hosts(), (std::vector<std::string>{"127.0.0.2", "127.0.0.2", "127.0.0.3"}));

  TWorkDesktop tour = Desktop("Group");
  ASSERT_TRUE(tour.Load(false));
  EXPECT_TRUE(tour.GroupRunning);
  EXPECT_EQ(tour.GroupIndex, 2);
  EXPECT_EQ(tour.TourWindow, -1);
}

// A saved window whose camera the device tree does not hold could not open.
// While the device file did not read whole, the camera may still be stored:
// a save keeps the window while it is idle and within the split. Once the
// file read whole, the camera was deleted: its window goes, so that a later
// device at its address never reopens there. Either way the windows of
// cameras the tree holds that are no longer open go.
TEST_F(WorkDesktop, SavedWindowsOfCamerasTheTreeDoesNotHoldAreKeptOnlyWhileTheDeviceFileDidNotRead) {
  struct Window {
    std::string host;
    int port, channel, window;
  };
  const struct {
    bool treeUnread;
    std::vector<Window> kept;
  } cases[] = {
      {true, {{"127.0.0.2", 9000, 3, 2}, {"127.0.0.3", 8000, 1, 4}, {"127.0.0.9", 8000, 2, 6}}},
      {false, {{"127.0.0.3", 8000, 1, 4}}},
  };
  ASSERT_TRUE(compat::ForceDirectories(compat::ExtractFilePath(TWorkDesktop::FilePath())));
  ASSERT_TRUE(view->OpenDeviceVideo(records[1], 4, 1) == TLiveView::kOpened);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.treeUnread ? "the device file did not read" : "the device file read");
    std::ofstream(TWorkDesktop::FilePath(), std::ios::trunc)
        << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root><Iadmin SPLITTER=\"9\" FULLSCREEN=\"0\">"
           "<I1 HOST=\"127.0.0.2\" PORT=\"8000\" CHANNEL=\"1\" PREVIEW=\"0\"/>"   // in the tree, closed since
           "<I2 HOST=\"127.0.0.9\" PORT=\"8000\" CHANNEL=\"2\" PREVIEW=\"6\"/>"   // not in the tree
           "<I3 HOST=\"127.0.0.9\" PORT=\"9000\" CHANNEL=\"0\" PREVIEW=\"4\"/>"   // its window shows another
           "<I4 HOST=\"127.0.0.2\" PORT=\"9000\" CHANNEL=\"3\" PREVIEW=\"2\"/>"   // not in the tree (port)
           "<I5 HOST=\"127.0.0.9\" PORT=\"8000\" CHANNEL=\"0\" PREVIEW=\"12\"/>"  // beyond the split
           "</Iadmin></Root>";
    TWorkDesktop saved = Desktop("admin");
    saved.TreeUnread = c.treeUnread;
    ASSERT_TRUE(saved.Save());

    TWorkDesktop back = Desktop("admin");
    ASSERT_TRUE(back.Load(false));
    ASSERT_EQ(back.Count(), static_cast<int>(c.kept.size()));
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      SCOPED_TRACE(i);
      const TWorkData w = *back.GetItem(static_cast<int>(i));
      EXPECT_EQ(w.Host, c.kept[i].host);
      EXPECT_EQ(w.Port, c.kept[i].port);
      EXPECT_EQ(w.Channel, c.kept[i].channel);
      EXPECT_EQ(w.WindowIndex, c.kept[i].window);
    }
  }
}

TEST_F(WorkDesktop, TourFormsAndReadingDefaults) {
  TWorkDesktop whole = Desktop("whole");
  whole.GroupRunning = true;
  whole.TourWindow = -1;
  TWorkDesktop single = Desktop("single");
  single.GroupRunning = true;
  single.TourWindow = 3;
  ASSERT_TRUE(view->OpenDeviceVideo(records[0], 3) == TLiveView::kOpened);
  ASSERT_TRUE(whole.Save());
  ASSERT_TRUE(single.Save());
  pugi::xml_document doc;
  ASSERT_TRUE(compat::LoadXmlFile(doc, TWorkDesktop::FilePath()).ok);
  const pugi::xml_node w = doc.child("Root").child("Iwhole");
  EXPECT_EQ(std::string(w.attribute("GPreview").value()), "-1");
  EXPECT_FALSE(w.first_child());
  const pugi::xml_node s = doc.child("Root").child("Isingle");
  EXPECT_EQ(std::string(s.attribute("GPreview").value()), "3");
  EXPECT_EQ(std::string(s.child("I1").attribute("PREVIEW").value()), "3");
  EXPECT_EQ(FileText().find("Ver="), std::string::npos);

  // No SPLITTER: split 1; children by position whatever their names.
  std::ofstream(TWorkDesktop::FilePath(), std::ios::trunc)
      << "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root><Ibare><X HOST=\"h\" PORT=\"9\"/></Ibare></Root>";
  TWorkDesktop bare = Desktop("bare");
  ASSERT_TRUE(bare.Load(false));
  EXPECT_EQ(bare.SplitCount, 1);
  EXPECT_EQ(bare.TourWindow, -1);
  ASSERT_EQ(bare.Count(), 1);
  EXPECT_EQ(bare.GetItem(0)->Port, 9);
  EXPECT_FALSE(Desktop("nobody").Load(false));
}

// A desktop file nested 100,000 levels deep: saved indented at the exit it
// grew with the square of its depth (gigabytes), so the program never ended
// when asked to. It is refused as a damaged file: nothing of it is opened,
// and the save at the exit keeps it aside whole and writes the layout anew.
TEST_F(WorkDesktop, AFileNestedTooDeepIsRefusedAndKeptAsideByTheSave) {
  const std::string deep = testsupport::NestedXml(
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><Root><Iadmin SPLITTER=\"4\">"
      "<I1 HOST=\"127.0.0.2\" PORT=\"8000\" CHANNEL=\"1\" PREVIEW=\"0\"/></Iadmin>",
      100000, "</Root>");
  compat::ForceDirectories(compat::ExtractFilePath(TWorkDesktop::FilePath()));
  ASSERT_TRUE(compat::AtomicWriteFile(TWorkDesktop::FilePath(), deep));
  compat::TakeRefusedXmlFiles();
  TWorkDesktop restored = Desktop("admin");
  EXPECT_FALSE(restored.Load(true));
  EXPECT_EQ(restored.Count(), 0);
  EXPECT_EQ(TLiveView::ReaderOf(grid.GetChannel(0)), nullptr) << "a window of the refused file was opened";

  ASSERT_TRUE(view->OpenDeviceVideo(records[1], 2) == TLiveView::kOpened);
  TWorkDesktop atExit = Desktop("admin");
  ASSERT_TRUE(atExit.Save());
  EXPECT_LT(FileText().size(), 500u);
  TWorkDesktop back = Desktop("admin");
  ASSERT_TRUE(back.Load(false));
  EXPECT_EQ(back.Hosts(), std::vector<std::string>{"127.0.0.3"});
  std::vector<std::string> aside;
  for (const auto& e : std::filesystem::directory_iterator(compat::ExtractFilePath(TWorkDesktop::FilePath())))
    if (e.path().filename().string().starts_with("Desktop.xml.")) aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  std::string kept;
  ASSERT_TRUE(compat::ReadFile(aside[0], kept));
  EXPECT_TRUE(kept == deep) << "the refused file is not kept whole";
  const auto refused = compat::TakeRefusedXmlFiles();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].Path, TWorkDesktop::FilePath());
}

// A desktop file of random bytes, empty, or a folder in its place: the
// saved windows were lost without a word, and with a folder no layout was
// ever saved again. The load tells it; the save keeps it aside whole (a
// folder with what it holds) and writes the layout anew.
TEST_F(WorkDesktop, ADamagedFileIsToldAndKeptAsideByTheSave) {
  const std::string path = TWorkDesktop::FilePath();
  const std::string folder = compat::ExtractFilePath(path);
  for (const testsupport::FileDamage& damage : testsupport::FileDamages()) {
    SCOPED_TRACE(damage.what);
    compat::ForceDirectories(folder);
    damage.make(path);
    const bool wasFolder = std::filesystem::is_directory(path);
    std::string before;
    if (!wasFolder) ASSERT_TRUE(compat::ReadFile(path, before));
    compat::TakeRefusedXmlFiles();
    EXPECT_FALSE(Desktop("admin").Load(true));
    const auto told = compat::TakeRefusedXmlFiles();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].Path, path);
    EXPECT_NE(told[0].Reason.find(damage.told), std::string::npos) << told[0].Reason;

    TWorkDesktop atExit = Desktop("admin");
    ASSERT_TRUE(atExit.Save());
    EXPECT_TRUE(Desktop("admin").Load(false)) << "the layout is saved anew";
    std::vector<std::string> aside;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().starts_with("Desktop.xml.")) aside.push_back(e.path().string());
    ASSERT_EQ(aside.size(), 1u);
    if (wasFolder) {
      EXPECT_TRUE(std::filesystem::is_directory(aside[0] + "/inside")) << "the folder is kept with what it holds";
    } else {
      std::string kept;
      ASSERT_TRUE(compat::ReadFile(aside[0], kept));
      EXPECT_EQ(kept, before);
    }
    std::filesystem::remove_all(folder);
  }
}

TEST_F(WorkDesktop, NamesThatAreNotElementNamesCannotBreakTheFile) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"admin", "Iadmin"},
      {"张三", "I张三"},
      {"a b", "I.x612062"},
      {"x\"/><evil", "I.x78222F3E3C6576696C"},
      {"Michał", "I.x4D69636861C582"},
  };
  for (const auto& [name, element] : cases) EXPECT_EQ(TWorkDesktop::ElementName(name), element) << name;

  ASSERT_TRUE(view->OpenDeviceVideo(records[1], 5) == TLiveView::kOpened);
  for (const auto& [name, element] : cases) ASSERT_TRUE(Desktop(name).Save()) << name;
  pugi::xml_document doc;
  ASSERT_TRUE(compat::LoadXmlFile(doc, TWorkDesktop::FilePath()).ok);
  for (const auto& [name, element] : cases) {
    TWorkDesktop d = Desktop(name);
    EXPECT_TRUE(d.Load(false)) << name;
    ASSERT_EQ(d.Count(), 1) << name;
    EXPECT_EQ(d.GetItem(0)->WindowIndex, 5) << name;
  }
}

}  // namespace
