// The discovery window offscreen, driven through its buttons, links and
// trees, over a search adapter that answers with a fixture buffer and logs
// in the hosts a test names: reading the answers within their bounds, adding
// the ticked devices with the credentials of the adapter's code, removing
// them, and when the main window hears about it.
#include "setup/DEVDiscovery.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QUrl>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "compat/paths.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/ParamStore.h"
#include "core/Utilities.h"
#include "core/UserRole.h"
#include "libs/shared/LanDeviceRecord.h"
#include "setup/unAllSetup.h"
#include "setup/unDeviceSetup.h"
#include "tests/core/FakeDVR.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

struct Login {
  std::string host, user, password;
  int port;
};

// What the fake search adapter answers and what it was asked.
struct SearchScript {
  std::vector<LanDeviceRecord> records;
  int count = -1;  // the count it answers; -1: the number of records
  BYTE code = P2PTypeCode;
  std::map<std::string, std::vector<std::string>> online;  // host -> channel names
  std::vector<Login> logins;
  std::atomic<bool> hold{false};  // the search waits while set
  std::function<void()> duringLogin;  // run on the login's thread
  std::atomic<int> searches{0};
};

class ScriptedSearch : public StubDVR {
 public:
  explicit ScriptedSearch(SearchScript& script) : script_(script) { TypeCode = script.code; }
  int OpenChannel(BYTE, BYTE, BYTE, HWND) override { return -1; }
  bool CloseChannel(int) override { return true; }
  int SearchDevices(int, void* buffer, int& byteCount) override {
    ++script_.searches;
    for (int i = 0; i < 500 && script_.hold; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t bytes = std::min<std::size_t>(byteCount, script_.records.size() * sizeof(LanDeviceRecord));
    std::memcpy(buffer, script_.records.data(), bytes);
    return script_.count >= 0 ? script_.count : static_cast<int>(script_.records.size());
  }
  bool Login(const std::string& host, const std::string& user, WORD port, const std::string& password) override {
    script_.logins.push_back({host, user, password, port});
    if (script_.duringLogin) script_.duringLogin();
    auto it = script_.online.find(host);
    if (it == script_.online.end()) return false;
    const std::vector<std::string> names = it->second;
    BuildChannels(static_cast<int>(names.size()), [&](int i) { return names[i]; });
    Active = true;
    return true;
  }
  int Logout() override {
    Active = false;
    return 0;
  }

 private:
  SearchScript& script_;
};

LanDeviceRecord Record(const std::string& uid, const std::string& ip, std::uint16_t port) {
  LanDeviceRecord r;
  std::memset(&r, 0, sizeof r);
  LanPutText(r.HardwareAddress, ip);
  LanPutText(r.Identity, uid);
  r.Port = port;
  return r;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    layer = devices.AddLayer(true);
    layer->Name = "Site";
    TNetDVR* present = layer->AddDevice();
    present->DeviceName = present->Host = "UID-PRESENT";
    present->ChannelCount = 1;
    present->CameraBase = 1;
    devices.BuildTree(&mainTree, true);
    TfrmDEVDiscovery::MakeSearchAdapter = [this] { return std::make_unique<ScriptedSearch>(script); };
    TfrmDEVDiscovery::OpenUrl = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
    window = std::make_unique<TfrmDEVDiscovery>();
    window->DeviceMgr = &devices;
    window->MainTree = &mainTree;
    window->OnDeviceChange = [this](TfrmDEVDiscovery* sender, TNetDVR* record, int code) {
      EXPECT_EQ(sender, window.get());
      changes.push_back(record->Host + ":" + std::to_string(code));
      // A removed device is told while it is still in the tree.
      if (code == 1) {
        EXPECT_EQ(devices.FindDevice(record->Host, 0), record);
      }
    };
    window->OnClosed = [this](TfrmDEVDiscovery*) { ++closes; };
    devices.BuildTree(window->tvLayer, true);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    TfrmDEVDiscovery::MakeSearchAdapter = nullptr;
  }

  void Search() {
    QTest::mouseClick(window->btnSearch, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Busy; }, 10000));
  }
  // What a node shows: the window's tree keeps IDs, which it looks up.
  TDeviceObject* ObjectOf(QTreeWidget* tree, const QTreeWidgetItem* node) {
    return tree == window->tvLayer ? window->NodeObject(node) : TreeNodeObject(node);
  }
  QTreeWidgetItem* LayerNode(QTreeWidget* tree) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if (ObjectOf(tree, *it) == layer) return *it;
    return nullptr;
  }
  QTreeWidgetItem* DeviceNode(QTreeWidget* tree, const std::string& host) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      auto* d = dynamic_cast<TNetDVR*>(ObjectOf(tree, *it));
      if (d != nullptr && d->Host == host && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid()) return *it;
    }
    return nullptr;
  }
  // A device node of the window's tree by its text, whatever its record.
  QTreeWidgetItem* NodeNamed(const std::string& text) {
    for (QTreeWidgetItemIterator it(window->tvLayer); *it; ++it)
      if ((*it)->text(0).toStdString() == text && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid()) return *it;
    return nullptr;
  }
  void Click(QTreeWidget* tree, QTreeWidgetItem* node) {
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
  }
  // Every node's text in tree order.
  static std::vector<std::string> Texts(QTreeWidget* tree) {
    std::vector<std::string> texts;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) texts.push_back((*it)->text(0).toStdString());
    return texts;
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> out;
    for (int i = 0; i < window->lvDVRInfo->topLevelItemCount(); ++i)
      out.push_back(window->lvDVRInfo->topLevelItem(i)->text(column).toStdString());
    return out;
  }

  QApplication& app = testsupport::WidgetApp();
  ScratchFolder home;
  TDeviceManager devices{"DevData.xml"};
  TLayer* layer = nullptr;
  QTreeWidget mainTree;
  SearchScript script;
  std::unique_ptr<TfrmDEVDiscovery> window;
  std::vector<std::string> changes, opened;
  int closes = 0;
};

// 1200 answers, of which the buffer holds 1000: the second repeats the first
// UID, the third fills its UID and address fields without a terminating zero.
TEST_F(Discovery, ReadsAtMostAThousandBoundedAnswersOnce) {
  for (int i = 0; i < 1200; ++i)
    script.records.push_back(
        Record("UID-" + std::to_string(i), "127.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250),
               static_cast<std::uint16_t>(8000 + i)));
  script.records[1] = Record("UID-0", "127.0.0.200", 1);
  std::memset(script.records[2].Identity, 'U', sizeof script.records[2].Identity);
  std::memset(script.records[2].HardwareAddress, '9', sizeof script.records[2].HardwareAddress);
  script.records[2].Reserved1[0] = 'X';  // the byte after the address field
  Search();
  ASSERT_EQ(window->lvDVRInfo->topLevelItemCount(), 999);
  EXPECT_EQ(window->pnTip->text(), "Count: 999");
  const std::vector<std::string> uids = Column(1), ips = Column(2), numbers = Column(0);
  EXPECT_EQ(std::count(uids.begin(), uids.end(), "UID-0"), 1);
  EXPECT_EQ(std::count(uids.begin(), uids.end(), std::string(100, 'U')), 1);
  EXPECT_EQ(std::count(ips.begin(), ips.end(), std::string(18, '9')), 1);
  EXPECT_EQ(std::count(uids.begin(), uids.end(), "UID-999"), 1);
  EXPECT_EQ(std::count(uids.begin(), uids.end(), "UID-1000"), 0);
  // In address order, numbered in it; the address that is none goes last.
  EXPECT_EQ(ips.front(), "127.0.0.1");
  EXPECT_EQ(ips[1], "127.0.0.4");
  EXPECT_EQ(ips.back(), std::string(18, '9'));
  for (std::size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], std::to_string(i + 1));
  EXPECT_EQ(window->lvDVRInfo->currentItem(), window->lvDVRInfo->topLevelItem(0));
  EXPECT_TRUE(window->btnClose->isEnabled());

  // A count beyond what a buffer holds reads only what is there.
  const std::vector<unsigned char> small(3 * kLanRecordSize, 0);
  EXPECT_EQ(ReadFoundDevices(small.data(), small.size(), 1200).size(), 3u);
  EXPECT_TRUE(ReadFoundDevices(small.data(), small.size(), -1).empty());
}

TEST_F(Discovery, AddsTickedDevicesWithTheCredentialsOfTheAdapterCode) {
  struct Case {
    BYTE code;
    const char* stored;    // nullptr: the setting is not there
    const char* password;  // what the new devices get
  };
  const Case cases[] = {
      {P2PTypeCode, nullptr, "kestr"},
      {HikTypeCode, nullptr, "80607"},
      {P2PTypeCode, "p2p-pw", "p2p-pw"},
      {HikTypeCode, "hik-pw", "hik-pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    std::filesystem::remove(SettingsFilePath());
    if (c.stored != nullptr)
      WriteParamStr(c.code == P2PTypeCode ? kSearchP2PPasswordParam : kSearchHikPasswordParam, c.stored);
    script.code = c.code;
    script.records = {Record("UID-A", "127.0.0.5", 9001), Record("UID-B", "127.0.0.3", 9002),
                      Record("UID-PRESENT", "127.0.0.4", 9003)};
    script.online = {{"UID-A", {"Front", "Back"}}};
    script.logins.clear();
    changes.clear();
    Search();
    QTest::mouseClick(window->jlSelectAll, Qt::LeftButton);
    Click(window->tvLayer, LayerNode(window->tvLayer));
    QTest::mouseClick(window->btnAddToLayer, Qt::LeftButton);

    EXPECT_EQ(changes, (std::vector<std::string>{"UID-B:0", "UID-A:0"}));
    ASSERT_EQ(script.logins.size(), 2u);
    for (const Login& l : script.logins) {
      EXPECT_EQ(l.user, "admin");
      EXPECT_EQ(l.password, c.password);
    }
    EXPECT_EQ(script.logins[0].port, 9002);
    TNetDVR* a = devices.FindDevice("UID-A", 0);
    TNetDVR* b = devices.FindDevice("UID-B", 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->DeviceName, "UID-A");
    EXPECT_EQ(a->Port, 9001);
    EXPECT_EQ(a->ChannelCount, 2);
    EXPECT_EQ(a->CameraNames, (std::vector<std::string>{"Front", "Back"}));
    EXPECT_TRUE(a->CameraAliases.empty());
    EXPECT_EQ(a->Vendor, c.code);
    EXPECT_EQ(a->DVRType, c.code) << "the family that found it picks its adapter";
    EXPECT_EQ(b->DVRType, c.code);
    EXPECT_EQ(a->Password, c.password);
    EXPECT_EQ(a->WebPort, 80);
    EXPECT_EQ(b->ChannelCount, 1) << "a device that refused the login keeps one channel";
    EXPECT_TRUE(b->CameraNames.empty());
    EXPECT_NE(a->CameraBase, b->CameraBase);
    // Both trees show them under the layer: the window's with their
    // channels, the main window's as one node each, as it shows every
    // device (a double click there opens its video).
    for (QTreeWidget* tree : {window->tvLayer, static_cast<QTreeWidget*>(&mainTree)}) {
      const bool channels = tree == window->tvLayer;
      QTreeWidgetItem* node = DeviceNode(tree, "UID-A");
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->parent(), LayerNode(tree));
      ASSERT_EQ(node->childCount(), channels ? 2 : 0);
      if (channels) EXPECT_EQ(node->child(1)->text(0), "Back");
      EXPECT_EQ(DeviceNode(tree, "UID-B")->childCount(), channels ? 1 : 0);
    }
    TDeviceManager saved{"DevData.xml"};
    saved.DeviceFile()->Load();
    ASSERT_NE(saved.FindDevice("UID-A", 0), nullptr);
    EXPECT_EQ(saved.FindDevice("UID-A", 0)->DVRType, c.code);
    EXPECT_TRUE(window->Changed);

    // Undo for the next case, through "<<<".
    for (const char* host : {"UID-A", "UID-B"}) DeviceNode(window->tvLayer, host)->setCheckState(0, Qt::Checked);
    QTest::mouseClick(window->btnDelete, Qt::LeftButton);
    EXPECT_EQ(devices.FindDevice("UID-A", 0), nullptr);
  }
}

// Changed gathers every add and removal until the close callback has run:
// an add, then a press that adds nothing, still calls it at close.
TEST_F(Discovery, CloseCallsBackForEverythingSinceTheLastClose) {
  testsupport::BoxCloser boxes;
  script.records = {Record("UID-A", "127.0.0.5", 9001), Record("UID-PRESENT", "127.0.0.4", 9003)};
  Search();
  // ">>>" with a device node selected names no layer.
  Click(window->tvLayer, DeviceNode(window->tvLayer, "UID-PRESENT"));
  QTest::mouseClick(window->btnAddToLayer, Qt::LeftButton);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please Select a Layer!"});
  // Nothing ticked: nothing added, and closing tells nobody.
  Click(window->tvLayer, LayerNode(window->tvLayer));
  QTest::mouseClick(window->btnAddToLayer, Qt::LeftButton);
  EXPECT_TRUE(changes.empty());
  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(closes, 0);

  window->show();
  Search();
  QTest::mouseClick(window->jlSelectAll, Qt::LeftButton);
  Click(window->tvLayer, LayerNode(window->tvLayer));
  QTest::mouseClick(window->btnAddToLayer, Qt::LeftButton);
  EXPECT_EQ(changes, std::vector<std::string>{"UID-A:0"});
  QTest::mouseClick(window->btnAddToLayer, Qt::LeftButton);
  EXPECT_EQ(changes.size(), 1u);
  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(window->Changed);
  window->show();
  window->close();
  EXPECT_EQ(closes, 1);

  // A removal is told before its record goes and sets Changed again.
  window->show();
  DeviceNode(window->tvLayer, "UID-A")->setCheckState(0, Qt::Checked);
  Click(window->tvLayer, LayerNode(window->tvLayer));
  QTest::mouseClick(window->btnDelete, Qt::LeftButton);
  EXPECT_EQ(changes.back(), "UID-A:1");
  EXPECT_EQ(DeviceNode(window->tvLayer, "UID-A"), nullptr);
  EXPECT_EQ(DeviceNode(&mainTree, "UID-A"), nullptr);
  EXPECT_NE(DeviceNode(&mainTree, "UID-PRESENT"), nullptr);
  window->close();
  EXPECT_EQ(closes, 2);
}

TEST_F(Discovery, ClosingIsRefusedWhileSearching) {
  script.records = {Record("UID-A", "127.0.0.5", 9001)};
  script.hold = true;
  QTest::mouseClick(window->btnSearch, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([this] { return script.searches == 1; }, 5000));
  EXPECT_TRUE(window->Busy);
  EXPECT_EQ(window->pnTip->text(), "Search...");
  for (QPushButton* b : {window->btnSearch, window->btnAddToLayer, window->btnDelete, window->btnClose})
    EXPECT_FALSE(b->isEnabled());
  window->close();
  EXPECT_TRUE(window->isVisible());
  script.hold = false;
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window->Busy; }, 10000));
  EXPECT_EQ(window->lvDVRInfo->topLevelItemCount(), 1);
  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->lvDVRInfo->topLevelItemCount(), 0);
  EXPECT_EQ(window->SearchAdapter(), nullptr);
}

// The window's own close, asked while ">>>" logs a device in, waits: the
// search adapter the login runs on stays.
TEST_F(Discovery, ClosingIsRefusedWhileLoggingIn) {
  script.records = {Record("UID-A", "127.0.0.5", 9001)};
  script.online = {{"UID-A", {"Front"}}};
  Search();
  QPointer<TfrmDEVDiscovery> target(window.get());
  script.duringLogin = [target] {
    QMetaObject::invokeMethod(target.data(), [target] { if (target) target->close(); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  QTest::mouseClick(window->jlSelectAll, Qt::LeftButton);
  Click(window->tvLayer, LayerNode(window->tvLayer));
  QTest::mouseClick(window->btnAddToLayer, Qt::LeftButton);
  EXPECT_TRUE(window->isVisible());
  EXPECT_NE(window->SearchAdapter(), nullptr);
  ASSERT_NE(devices.FindDevice("UID-A", 0), nullptr);
  EXPECT_EQ(devices.FindDevice("UID-A", 0)->CameraNames, std::vector<std::string>{"Front"});
}

// A double click opens a found device's page only for a dotted IPv4 address.
TEST_F(Discovery, DoubleClickOpensOnlyAValidAddress) {
  script.records = {Record("UID-A", "127.0.0.5", 9001), Record("UID-B", "127.0.0.6/../x", 9002),
                    Record("UID-C", "javascript:1", 9003)};
  Search();
  for (int i = 0; i < window->lvDVRInfo->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = window->lvDVRInfo->topLevelItem(i);
    const QPoint at = window->lvDVRInfo->visualItemRect(row).center();
    QTest::mouseClick(window->lvDVRInfo->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(window->lvDVRInfo->viewport(), Qt::LeftButton, {}, at);
  }
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.5:81/web/admin.html"});
  for (const char* bad : {"256.1.1.1", "1.2.3", "01.2.3.4x", " 1.2.3.4", "1.2.3.4:80", "", "1.2.3.4.5"})
    EXPECT_TRUE(DeviceWebPage(bad).isEmpty()) << bad;
  EXPECT_EQ(DeviceWebPage("10.0.0.255").toString().toStdString(), "http://10.0.0.255:81/web/admin.html");
}

TEST_F(Discovery, RenameADevice) {
  Click(window->tvLayer, LayerNode(window->tvLayer));
  EXPECT_FALSE(window->btnModifyName->isEnabled());
  Click(window->tvLayer, DeviceNode(window->tvLayer, "UID-PRESENT"));
  EXPECT_TRUE(window->btnModifyName->isEnabled());
  EXPECT_EQ(window->edDevName->text(), "UID-PRESENT");
  window->edDevName->setText("Gate");
  QTest::mouseClick(window->btnModifyName, Qt::LeftButton);
  EXPECT_EQ(devices.FindDevice("UID-PRESENT", 0)->DeviceName, "Gate");
  EXPECT_EQ(DeviceNode(&mainTree, "UID-PRESENT")->text(0), "Gate");
  EXPECT_EQ(DeviceNode(window->tvLayer, "UID-PRESENT")->text(0), "Gate");
  EXPECT_TRUE(changes.empty());
}

TEST_F(Discovery, AFailedSaveIsToldAndTheTreesStayAsTheFileHoldsThem) {
  testsupport::BoxCloser boxes;
  ASSERT_TRUE(devices.DeviceFile()->Save());
  std::string before;
  ASSERT_TRUE(compat::ReadFile(home.Path + "DevData.xml", before));
  script.records = {Record("UID-A", "127.0.0.5", 9001)};
  Search();
  testsupport::ReadOnlyFolder readOnly(home.Dir);
  if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  const std::vector<std::string> trees[] = {Texts(window->tvLayer), Texts(&mainTree)};

  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {">>>",
       [this] {
         QTest::mouseClick(window->jlSelectAll, Qt::LeftButton);
         Click(window->tvLayer, LayerNode(window->tvLayer));
         QTest::mouseClick(window->btnAddToLayer, Qt::LeftButton);
       }},
      {"<<<",
       [this] {
         DeviceNode(window->tvLayer, "UID-PRESENT")->setCheckState(0, Qt::Checked);
         QTest::mouseClick(window->btnDelete, Qt::LeftButton);
         DeviceNode(window->tvLayer, "UID-PRESENT")->setCheckState(0, Qt::Unchecked);
       }},
      {"Modify",
       [this] {
         Click(window->tvLayer, DeviceNode(window->tvLayer, "UID-PRESENT"));
         window->edDevName->setText("Gate");
         QTest::mouseClick(window->btnModifyName, Qt::LeftButton);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.texts.clear();
    c.act();
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Save failed!"});
    EXPECT_EQ(Texts(window->tvLayer), trees[0]);
    EXPECT_EQ(Texts(&mainTree), trees[1]);
    TDeviceList list;
    devices.GetDeviceList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "UID-PRESENT");
    std::string after;
    ASSERT_TRUE(compat::ReadFile(home.Path + "DevData.xml", after));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(changes.empty()) << "no device was connected or let go";
    EXPECT_FALSE(window->Changed);
  }

  // A name typed longer than the box takes is refused, never cut.
  boxes.texts.clear();
  Click(window->tvLayer, DeviceNode(window->tvLayer, "UID-PRESENT"));
  window->edDevName->clear();
  QTest::keyClicks(window->edDevName, "Gate number 13");
  QTest::mouseClick(window->btnModifyName, Qt::LeftButton);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Too long, at most 12 characters!"});
  EXPECT_EQ(devices.FindDevice("UID-PRESENT", 0)->DeviceName, "UID-PRESENT");
}

// What "Modify" stores: a name the window was given from the device file
// and the operator left as it is stays whole (blanks and bytes that are no
// text included); a typed one is trimmed.
TEST_F(Discovery, ModifyKeepsAStoredNameAsItIsAndTrimsATypedOne) {
  TNetDVR* present = devices.FindDevice("UID-PRESENT", 0);
  const std::string stored = " Gate \xB1\xA3 ";
  present->DeviceName = stored;
  devices.BuildTree(window->tvLayer, true);
  Click(window->tvLayer, DeviceNode(window->tvLayer, "UID-PRESENT"));
  ASSERT_TRUE(window->btnModifyName->isEnabled());
  QTest::mouseClick(window->btnModifyName, Qt::LeftButton);
  EXPECT_EQ(present->DeviceName, stored);

  window->edDevName->clear();
  QTest::keyClicks(window->edDevName, "  Yard  ");
  QTest::mouseClick(window->btnModifyName, Qt::LeftButton);
  EXPECT_EQ(present->DeviceName, "Yard");
  EXPECT_EQ(DeviceNode(window->tvLayer, "UID-PRESENT")->text(0), "Yard");
  EXPECT_EQ(DeviceNode(&mainTree, "UID-PRESENT")->text(0), "Yard");
}

// A stored name longer than the trees show: the box is filled with it
// whole, "Modify" without an edit writes it back whole and both trees go on
// showing it cut.
TEST_F(Discovery, ModifyWithoutAnEditKeepsALongNameWholeAndTheTreesShowItCut) {
  TNetDVR* present = devices.FindDevice("UID-PRESENT", 0);
  const std::string stored = std::string(296, 'n') + "tail";
  present->DeviceName = stored;
  ASSERT_TRUE(devices.DeviceFile()->Save());
  devices.BuildTree(&mainTree, true);
  devices.BuildTree(window->tvLayer, true);
  const QString shown = QString::fromStdString(ShownText(stored));
  ASSERT_EQ(DeviceNode(window->tvLayer, "UID-PRESENT")->text(0), shown);
  Click(window->tvLayer, DeviceNode(window->tvLayer, "UID-PRESENT"));
  EXPECT_EQ(window->edDevName->text().toStdString(), stored);
  ASSERT_TRUE(window->btnModifyName->isEnabled());
  QTest::mouseClick(window->btnModifyName, Qt::LeftButton);
  EXPECT_EQ(present->DeviceName, stored);
  TDeviceManager reread{"DevData.xml"};
  ASSERT_TRUE(reread.DeviceFile()->Load());
  ASSERT_NE(reread.FindDevice("UID-PRESENT", 0), nullptr);
  EXPECT_EQ(reread.FindDevice("UID-PRESENT", 0)->DeviceName, stored);
  EXPECT_EQ(DeviceNode(window->tvLayer, "UID-PRESENT")->text(0), shown);
  EXPECT_EQ(DeviceNode(&mainTree, "UID-PRESENT")->text(0), shown);
}

// A UID shows whole in its column, a P2P camera's 20 characters and longer
// ones alike: its cell shows what a column with room to spare shows. A
// short one leaves the column its width.
TEST_F(Discovery, TheUIDColumnShowsWholeUIDs) {
  window->resize(1000, 460);
  for (const char* uid : {"VSTM0000000000000001", "HXAB-123456-CDEFGHIJ-KLMNOPQRS"}) {
    SCOPED_TRACE(uid);
    script.records = {Record(uid, "127.0.0.5", 9001), Record("UID-S", "127.0.0.6", 9002)};
    Search();
    QTreeWidget* list = window->lvDVRInfo;
    ASSERT_EQ(list->topLevelItemCount(), 2);
    ASSERT_EQ(list->topLevelItem(0)->text(1), uid);
    const int width = list->columnWidth(1);
    EXPECT_GT(width, QFontMetrics(list->font()).horizontalAdvance(uid));
    // The cell without the grid line at its right edge.
    const QRect row = list->visualItemRect(list->topLevelItem(0));
    const QRect cell(list->header()->sectionViewportPosition(1), row.top(), width - 2, row.height());
    const QImage shown = list->viewport()->grab(cell).toImage();
    list->setColumnWidth(1, width + 300);
    EXPECT_EQ(shown, list->viewport()->grab(cell).toImage()) << "the UID is cut";
  }
  script.records = {Record("UID-S", "127.0.0.6", 9002)};
  Search();
  EXPECT_EQ(window->lvDVRInfo->columnWidth(1), 150);
}

// "<<<" while the main window saves the whole tree as it lets the device
// go (it saves at every quality a device reports): the file no longer
// holds the device afterwards, so the next start does not show it.
TEST_F(Discovery, ARemovedDeviceStaysOutOfTheFileThoughTheMainWindowSavedMeanwhile) {
  ASSERT_TRUE(devices.DeviceFile()->Save());
  window->OnDeviceChange = [this](TfrmDEVDiscovery*, TNetDVR* record, int code) {
    changes.push_back(record->Host + ":" + std::to_string(code));
    if (code == 1) EXPECT_TRUE(devices.DeviceFile()->Save());
  };
  DeviceNode(window->tvLayer, "UID-PRESENT")->setCheckState(0, Qt::Checked);
  Click(window->tvLayer, LayerNode(window->tvLayer));
  QTest::mouseClick(window->btnDelete, Qt::LeftButton);
  EXPECT_EQ(changes, std::vector<std::string>{"UID-PRESENT:1"});
  EXPECT_EQ(devices.FindDevice("UID-PRESENT", 0), nullptr);
  TDeviceManager reread{"DevData.xml"};
  ASSERT_TRUE(reread.DeviceFile()->Load());
  EXPECT_EQ(reread.FindDevice("UID-PRESENT", 0), nullptr);
}

// The device manager page of the setup hub over the same device tree, as
// the main window sets both up: another window that deletes devices.
class DiscoveryBesideDevicePage : public Discovery {
 protected:
  void SetUp() override {
    Discovery::SetUp();
    role.LEVEL = 3;
    role.SetRight(1, 1u << 1);  // (1, 2): the device page
    user.NAME = "tester";
    user.Role = &role;
    hub = std::make_unique<TfrmAllSetup>();
    hub->User = &user;
    hub->DeviceMgr = &devices;
    hub->MainTree = &mainTree;
    hub->DeviceChanged = [](QObject*, TNetDVR*, int) { return 0; };
    hub->resize(1000, 640);
    hub->FormCreate();
    hub->show();
    page = hub->DeviceSetup;
    ASSERT_NE(page, nullptr);
    TfrmAllSetup::Confirm = [](const std::string&, int, int) { return IDYES; };
  }
  void TearDown() override {
    TfrmAllSetup::Confirm = nullptr;
    hub.reset();
    Discovery::TearDown();
  }
  // "Delete" on the device page for the device of host.
  void DeleteOnThePage(const std::string& host) {
    page->FormShow();
    QTreeWidget* tree = page->tvMain;
    QTreeWidgetItem* node = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it && node == nullptr; ++it)
      if (auto* d = dynamic_cast<TNetDVR*>(TreeNodeObject(*it)); d != nullptr && d->Host == host) node = *it;
    ASSERT_NE(node, nullptr);
    tree->scrollToItem(node);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    QTest::mouseClick(page->tlbDevice->widgetForAction(page->actDelete), Qt::LeftButton);
  }

  TRole role{16};
  TUser user;
  std::unique_ptr<TfrmAllSetup> hub;
  TfrmDeviceSetup* page = nullptr;
};

// A device the device page deleted while this window showed it: a click on
// its node, "Modify" armed on it and "<<<" with it ticked find it gone and
// touch nothing; the window's tree shows the device tree as it is again.
TEST_F(DiscoveryBesideDevicePage, ADeviceDeletedOnTheDevicePageIsNeverUsedByTheWindow) {
  struct Case {
    const char* host;
    std::function<void(QTreeWidgetItem* node)> before;  // on the device's node, before the deletion
    std::function<void(QTreeWidgetItem* node)> after;   // on it, after
  } const cases[] = {
      {"UID-CLICKED", nullptr, [this](QTreeWidgetItem* node) { Click(window->tvLayer, node); }},
      {"UID-MODIFIED",
       [this](QTreeWidgetItem* node) {
         Click(window->tvLayer, node);
         ASSERT_TRUE(window->btnModifyName->isEnabled());
         window->edDevName->setText("Gate");
       },
       [this](QTreeWidgetItem*) { QTest::mouseClick(window->btnModifyName, Qt::LeftButton); }},
      {"UID-TICKED",
       [this](QTreeWidgetItem* node) {
         node->setCheckState(0, Qt::Checked);
         Click(window->tvLayer, LayerNode(window->tvLayer));
       },
       [this](QTreeWidgetItem*) { QTest::mouseClick(window->btnDelete, Qt::LeftButton); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TNetDVR* doomed = layer->AddDevice();
    doomed->DeviceName = doomed->Host = c.host;
    doomed->ChannelCount = 2;
    doomed->CameraBase = static_cast<std::uint16_t>(devices.AllocCameraBase(2, doomed));
    ASSERT_TRUE(devices.DeviceFile()->Save());
    // The main window fills both trees as it opens the window.
    devices.BuildTree(&mainTree, true);
    devices.BuildTree(window->tvLayer, true);
    QTreeWidgetItem* node = DeviceNode(window->tvLayer, c.host);
    ASSERT_NE(node, nullptr);
    if (c.before) c.before(node);
    DeleteOnThePage(c.host);
    ASSERT_EQ(devices.FindDevice(c.host, 0), nullptr);
    ASSERT_EQ(NodeNamed(c.host), node) << "the window still shows it";

    changes.clear();
    c.after(node);
    QApplication::processEvents();
    EXPECT_FALSE(window->btnModifyName->isEnabled());
    EXPECT_TRUE(changes.empty()) << "nobody is told of a device that is gone";
    EXPECT_EQ(NodeNamed(c.host), nullptr) << "the window shows the device tree again";
    ASSERT_NE(DeviceNode(window->tvLayer, "UID-PRESENT"), nullptr);
    EXPECT_EQ(devices.FindDevice("UID-PRESENT", 0)->DeviceName, "UID-PRESENT");
    TDeviceManager reread{"DevData.xml"};
    ASSERT_TRUE(reread.DeviceFile()->Load());
    TDeviceList list;
    reread.GetDeviceList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].first, "UID-PRESENT");
  }
}

// The other way round: a device this window's "<<<" deleted while the
// device page showed it. A double click on its node there, "Delete" with it
// selected and the search strip find it gone and open, ask and delete
// nothing; the page shows the main tree as it is again.
TEST_F(DiscoveryBesideDevicePage, ADeviceTheWindowDeletedIsNeverUsedByTheDevicePage) {
  std::vector<std::string> opened, asked;
  TfrmAllSetup::ExecModal = [&opened](QDialog& d) {
    opened.push_back(d.windowTitle().toStdString());
    return int(QDialog::Rejected);
  };
  TfrmAllSetup::Confirm = [&asked](const std::string& text, int, int) {
    asked.push_back(text);
    return IDYES;
  };
  std::vector<std::string> pageChanges;
  hub->DeviceChanged = [&pageChanges](QObject*, TNetDVR* record, int kind) {
    pageChanges.push_back(record->Host + ":" + std::to_string(kind));
    return 0;
  };
  QTreeWidget* tree = page->tvMain;
  const auto pageNode = [tree](const std::string& text) -> QTreeWidgetItem* {
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->text(0).toStdString() == text) return *it;
    return nullptr;
  };
  const auto at = [tree](QTreeWidgetItem* node) {
    tree->scrollToItem(node);
    return tree->visualItemRect(node).center();
  };
  struct Case {
    const char* host;
    std::function<void(QTreeWidgetItem* node)> before;  // on the page, before "<<<"
    std::function<void(QTreeWidgetItem* node)> after;   // on the page, after
  } const cases[] = {
      {"UID-OPENED", nullptr,
       [&](QTreeWidgetItem* node) {
         const QPoint where = at(node);
         QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, where);
         QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, where);
       }},
      {"UID-DELETED", [&](QTreeWidgetItem* node) { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at(node)); },
       [&](QTreeWidgetItem*) {
         QTest::mouseClick(page->tlbDevice->widgetForAction(page->actDelete), Qt::LeftButton);
       }},
      {"UID-FOUND", nullptr,
       [&](QTreeWidgetItem*) {
         QTest::mouseClick(page->tlbDevice->widgetForAction(page->actFind), Qt::LeftButton);
         QTest::keyClicks(page->edKey, "UID-FOUND");
         EXPECT_EQ(page->edKey->palette().color(QPalette::Base), QColor(0xA6, 0xCA, 0xF0)) << "found nothing";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    TNetDVR* doomed = layer->AddDevice();
    doomed->DeviceName = doomed->Host = c.host;
    doomed->ChannelCount = 1;
    doomed->CameraBase = static_cast<std::uint16_t>(devices.AllocCameraBase(1, doomed));
    ASSERT_TRUE(devices.DeviceFile()->Save());
    devices.BuildTree(&mainTree, true);
    devices.BuildTree(window->tvLayer, true);
    page->FormShow();
    QTreeWidgetItem* node = pageNode(c.host);
    ASSERT_NE(node, nullptr);
    if (c.before) c.before(node);
    DeviceNode(window->tvLayer, c.host)->setCheckState(0, Qt::Checked);
    Click(window->tvLayer, LayerNode(window->tvLayer));
    QTest::mouseClick(window->btnDelete, Qt::LeftButton);
    ASSERT_EQ(devices.FindDevice(c.host, 0), nullptr);
    ASSERT_EQ(pageNode(c.host), node) << "the page still shows it";

    opened.clear();
    asked.clear();
    pageChanges.clear();
    c.after(node);
    EXPECT_TRUE(opened.empty()) << opened.front();
    EXPECT_TRUE(asked.empty()) << asked.front();
    EXPECT_TRUE(pageChanges.empty());
    EXPECT_EQ(pageNode(c.host), nullptr) << "the page shows the main tree again";
    EXPECT_NE(pageNode("UID-PRESENT"), nullptr);
    EXPECT_NE(devices.FindDevice("UID-PRESENT", 0), nullptr);
    if (page->actFind->isChecked()) QTest::mouseClick(page->tlbDevice->widgetForAction(page->actFind), Qt::LeftButton);
  }
  // A device that lives still opens by a double click.
  const QPoint present = at(pageNode("UID-PRESENT"));
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, present);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, present);
  EXPECT_EQ(opened, std::vector<std::string>{"Device Attribute"});
  TfrmAllSetup::ExecModal = nullptr;
}

// The tip counts the rows of the list: a window closed after a search shows
// an empty list and no count when it is opened again.
TEST_F(Discovery, TheCountFollowsTheList) {
  script.records = {Record("UID-A", "127.0.0.5", 9001), Record("UID-B", "127.0.0.3", 9002)};
  Search();
  ASSERT_EQ(window->lvDVRInfo->topLevelItemCount(), 2);
  EXPECT_EQ(window->pnTip->text(), "Count: 2");
  QTest::mouseClick(window->btnClose, Qt::LeftButton);
  ASSERT_FALSE(window->isVisible());
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  EXPECT_EQ(window->lvDVRInfo->topLevelItemCount(), 0);
  EXPECT_EQ(window->pnTip->text(), "...");
  script.records = {Record("UID-C", "127.0.0.6", 9004)};
  Search();
  EXPECT_EQ(window->pnTip->text(), "Count: 1");
}

TEST_F(Discovery, Screenshot) {
  script.records = {Record("UID-A", "127.0.0.5", 9001), Record("UID-B", "127.0.0.3", 9002),
                    Record("HXAB-123456-CDEFG", "127.0.0.12", 9003)};
  script.online = {{"UID-A", {"大门", "Back"}}};
  Search();
  window->lvDVRInfo->topLevelItem(1)->setCheckState(0, Qt::Checked);
  Click(window->tvLayer, LayerNode(window->tvLayer));
  QTest::mouseClick(window->btnAddToLayer, Qt::LeftButton);
  std::filesystem::create_directories(VISTAMON_SCREENSHOT_DIR);
  EXPECT_TRUE(window->grab().save(QStringLiteral(VISTAMON_SCREENSHOT_DIR "/discovery.png")));
}

}  // namespace
