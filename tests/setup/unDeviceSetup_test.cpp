// The device manager page offscreen, driven through its tool bar, its tree
// and its dialogs: which layer "New Device" and "New Layer" take for each
// kind of selected node, deleting a layer (the removal callbacks in tree
// order, a countdown that cannot delete, both trees alike afterwards), the
// search strip, and editing a device (its main-tree node found by its data,
// the rename message).
#include "setup/unDeviceSetup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "compat/messages.h"
#include "components/Spin.h"
#include "compat/paths.h"
#include "core/Device.h"
#include "core/InputBox.h"
#include "core/LogCore.h"
#include "core/NetDVRCore.h"
#include "core/UserRole.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "platform/HCNetSDK.h"
#include "setup/DEVDiscovery.h"
#include "setup/SetupMessages.h"
#include "setup/unAllSetup.h"
#include "setup/unWizardDVR.h"
#include "setup/unWizardLayer.h"
#include "tests/setup/SetupDialogs.h"
#include "setup/unCameraAlias.h"
#include "tests/support/BoxCloser.h"
#include "tests/support/InsideLoop.h"
#include "tests/support/OperationLogTexts.h"
#include "tests/support/QtApp.h"
#include "tests/support/ReadOnlyFolder.h"
#include "tests/support/ScratchFolder.h"

namespace {

// A tree as (depth, text, data object) in tree order, without the channel
// nodes of devices (the main window shows a device as one node).
using TShape = std::vector<std::tuple<int, std::string, const void*>>;
TShape ShapeOf(QTreeWidget& tree) {
  TShape shape;
  for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it) {
    if (TreeNodeObject(*it) == nullptr && (*it)->parent() != nullptr &&
        dynamic_cast<TNetDVR*>(TreeNodeObject((*it)->parent())) != nullptr)
      continue;
    int depth = 0;
    for (QTreeWidgetItem* p = (*it)->parent(); p != nullptr; p = p->parent()) ++depth;
    shape.emplace_back(depth, (*it)->text(0).toStdString(), TreeNodeObject(*it));
  }
  return shape;
}

QTreeWidgetItem* NodeOf(QTreeWidget& tree, const void* object) {
  for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it)
    if (TreeNodeObject(*it) == object) return *it;
  return nullptr;
}

QTreeWidgetItem* NodeNamed(QTreeWidget& tree, const QString& text) {
  for (QTreeWidgetItemIterator it(&tree); *it != nullptr; ++it)
    if ((*it)->text(0) == text) return *it;
  return nullptr;
}

class DevicePage : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WidgetApp();
    sink = compat::QueueSink::Create([this](UINT msg, WPARAM, LPARAM) {
      messages.push_back(msg);
      return LRESULT(0);
    });
    center = devices.AddLayer(true);
    center->Name = "Center";
    gate = AddDevice(center, "Gate", "127.0.0.2");
    lobby = AddDevice(center, "lobby cam", "127.0.0.23");
    devices.CenterLayerName = "Camera List";
    devices.BuildCenterTree(&mainTree, true);

    role.LEVEL = 3;
    role.SetRight(1, 1u << 1);  // (1, 2): the device page alone
    user.NAME = "tester";
    user.Role = &role;
    hub = std::make_unique<TfrmAllSetup>();
    hub->User = &user;
    hub->DeviceMgr = &devices;
    hub->MainTree = &mainTree;
    hub->MainHandle = sink->Handle();
    hub->DeviceChanged = [this](QObject*, TNetDVR* record, int kind) {
      calls.emplace_back(kind, record->DeviceName);
      return 0;
    };
    hub->resize(1000, 640);
    hub->FormCreate();
    hub->show();
    page = hub->DeviceSetup;
    ASSERT_NE(page, nullptr);
    TfrmAllSetup::ExecModal = [this](QDialog& d) { return Answer(d); };
    TfrmAllSetup::Confirm = [this](const std::string&, int seconds, int defaultButton) {
      confirmDefaults.push_back(defaultButton);
      EXPECT_EQ(seconds, 10);
      return confirmAnswer;
    };
  }
  void TearDown() override {
    TfrmAllSetup::ExecModal = nullptr;
    TfrmAllSetup::Confirm = nullptr;
    hub.reset();
    sink->Close();
  }

  TNetDVR* AddDevice(TLayer* layer, const std::string& name, const std::string& host) {
    TNetDVR* d = layer->AddDevice();
    d->DeviceName = name;
    d->Host = host;
    d->Port = 8000;
    d->ChannelCount = 2;
    return d;
  }

  int Answer(QDialog& d) {
    if (auto* layer = dynamic_cast<TfrmLayerDevice*>(&d)) {
      layerParents.push_back(layer->edParent->text().toStdString());
      layer->edName->setText(QString::fromStdString(nextName));
      return QDialog::Accepted;
    }
    if (auto* device = dynamic_cast<TfrmDVRDevice*>(&d)) {
      device->edName->setText(QString::fromStdString(nextName));
      if (nextChannels > 0) device->seCamera->SetValue(nextChannels);
      return QDialog::Accepted;
    }
    return QDialog::Rejected;
  }

  void Click(QAction* action) {
    QWidget* button = page->tlbDevice->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void Select(QTreeWidgetItem* node) {
    ASSERT_NE(node, nullptr);
    page->tvMain->scrollToItem(node);
    QTest::mouseClick(page->tvMain->viewport(), Qt::LeftButton, {}, page->tvMain->visualItemRect(node).center());
    ASSERT_EQ(page->tvMain->currentItem(), node);
  }
  TLayer* NewLayer(QTreeWidgetItem* selected, const std::string& name) {
    nextName = name;
    Select(selected);
    Click(page->actAddLayer);
    for (auto& l : devices.Layers)
      if (l->Name == name) return l.get();
    return nullptr;
  }
  // "New Device" on the selected node, then "Add" in the dialog with the
  // aliases in use (no log-in).
  TNetDVR* NewDevice(QTreeWidgetItem* selected, const std::string& name, const std::string& host, int channels) {
    Select(selected);
    Click(page->actAddDevice);
    TfrmDVRDevice* dialog = page->AddDialog;
    if (dialog == nullptr || !dialog->isVisible()) return nullptr;
    dialog->edName->setText(QString::fromStdString(name));
    dialog->edIP->setText(QString::fromStdString(host));
    dialog->edPort->setText("8000");
    dialog->edLogoUser->setText("admin");
    dialog->seCamera->SetValue(channels);
    dialog->chkUseAlias->setChecked(true);
    QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
    TDeviceList list;
    devices.GetDeviceList(list);
    for (auto& [n, d] : list)
      if (d->DeviceName == name) return d;
    return nullptr;
  }

  bool app_ = (testsupport::WidgetApp(), true);
  ScratchFolder home;
  TDeviceManager devices{"DevData.xml"};
  TLayer* center = nullptr;
  TNetDVR* gate = nullptr;
  TNetDVR* lobby = nullptr;
  QTreeWidget mainTree;
  TRole role{16};
  TUser user;
  std::shared_ptr<compat::QueueSink> sink;
  std::vector<UINT> messages;
  std::unique_ptr<TfrmAllSetup> hub;
  TfrmDeviceSetup* page = nullptr;
  std::vector<std::pair<int, std::string>> calls;
  std::vector<int> confirmDefaults;
  int confirmAnswer = IDYES;
  std::string nextName = "Layer";
  int nextChannels = 0;
  std::vector<std::string> layerParents;
};

}  // namespace

TEST_F(DevicePage, TheDevicePageCopiesTheMainTree) {
  EXPECT_EQ(hub->FrontPage(), page);
  // At every visit: the main tree, and below each device its channels.
  for (int visit = 0; visit < 2; ++visit) {
    SCOPED_TRACE(visit);
    EXPECT_EQ(ShapeOf(*page->tvMain), ShapeOf(mainTree));
    EXPECT_EQ(page->tvMain->currentItem(), NodeOf(*page->tvMain, gate)) << "the root's first child";
    for (const TNetDVR* device : {gate, lobby}) {
      QTreeWidgetItem* node = NodeOf(*page->tvMain, device);
      ASSERT_NE(node, nullptr);
      ASSERT_EQ(node->childCount(), device->ChannelCount);
      for (int i = 0; i < device->ChannelCount; ++i)
        EXPECT_EQ(node->child(i)->text(0).toStdString(), device->GetChannelName(i));
    }
    gate->ChannelCount = 3;
    page->hide();
    page->show();
  }
}

TEST_F(DevicePage, NewDeviceAndNewLayerTakeTheLayerOfTheSelectedNode) {
  testsupport::BoxCloser boxes;
  QTreeWidget& tv = *page->tvMain;
  QTreeWidgetItem* root = tv.topLevelItem(0);
  TLayer* east = NewLayer(root, "East");
  ASSERT_NE(east, nullptr);
  EXPECT_EQ(east->PGUID, "") << "the root gives no parent layer";
  EXPECT_EQ(layerParents.back(), "None");
  EXPECT_EQ(NodeOf(tv, east)->parent(), root);

  // New Device: the root adds to the first layer, a device to its layer, a
  // layer to itself; a channel node (no data) only says so.
  struct Case {
    QTreeWidgetItem* selected;
    TLayer* layer;
  };
  for (const Case& c : {Case{root, center}, Case{NodeOf(tv, gate), center}, Case{NodeOf(tv, east), east}}) {
    Select(c.selected);
    Click(page->actAddDevice);
    ASSERT_NE(page->AddDialog, nullptr);
    EXPECT_TRUE(page->AddDialog->isVisible());
    EXPECT_EQ(page->AddDialog->LayerID, c.layer->ID) << c.selected->text(0).toStdString();
    EXPECT_EQ(page->AddDialog->edParent->text().toStdString(), c.layer->Name);
    page->AddDialog->hide();
  }
  TNetDVR* door = NewDevice(NodeOf(tv, east), "Door", "127.0.0.5", 2);
  ASSERT_NE(door, nullptr);
  QTreeWidgetItem* doorNode = NodeOf(tv, door);
  ASSERT_NE(doorNode, nullptr);
  ASSERT_EQ(doorNode->childCount(), 2);
  page->AddDialog->hide();
  Select(doorNode->child(1));
  Click(page->actAddDevice);
  EXPECT_FALSE(page->AddDialog->isVisible());
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_EQ(boxes.texts.back(), "Please Select a Layer!");

  // New Layer: under a layer itself, under a device's layer, under the
  // layer of a channel's device; a device of the first layer gives it.
  TLayer* inEast = NewLayer(NodeOf(tv, east), "In East");
  TLayer* byDoor = NewLayer(NodeOf(tv, door), "By Door");
  TLayer* byChannel = NewLayer(NodeOf(tv, door)->child(0), "By Channel");
  TLayer* byGate = NewLayer(NodeOf(tv, gate), "By Gate");
  for (TLayer* l : {inEast, byDoor, byChannel}) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->PGUID, east->ID) << l->Name;
    EXPECT_EQ(NodeOf(tv, l)->parent(), NodeOf(tv, east)) << l->Name;
  }
  ASSERT_NE(byGate, nullptr);
  EXPECT_EQ(byGate->PGUID, center->ID);
  EXPECT_EQ(NodeOf(tv, byGate)->parent(), root);
  // Every change reached the main tree node for node.
  EXPECT_EQ(ShapeOf(tv), ShapeOf(mainTree));
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{0, "Door"}}));
  EXPECT_TRUE(hub->Changed);
}

TEST_F(DevicePage, DeletingALayerReportsEveryDeviceBelowItInTreeOrder) {
  QTreeWidget& tv = *page->tvMain;
  TLayer* east = NewLayer(tv.topLevelItem(0), "East");
  ASSERT_NE(NewDevice(NodeOf(tv, east), "Door", "127.0.0.5", 1), nullptr);
  TLayer* inner = NewLayer(NodeOf(tv, east), "Inner");
  ASSERT_NE(NewDevice(NodeOf(tv, inner), "Vault", "127.0.0.6", 1), nullptr);
  ASSERT_NE(NewDevice(NodeOf(tv, east), "Yard", "127.0.0.7", 3), nullptr);
  page->AddDialog->hide();
  calls.clear();
  const int layersBefore = devices.LayerCount();

  // A countdown that runs out answers Cancel: nothing goes.
  confirmAnswer = IDNO;
  Select(NodeOf(tv, east));
  Click(page->actDelete);
  EXPECT_EQ(confirmDefaults, std::vector<int>{2}) << "Cancel is the default of a deletion";
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(devices.LayerCount(), layersBefore);

  confirmAnswer = IDYES;
  Click(page->actDelete);
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{1, "Door"}, {1, "Vault"}, {1, "Yard"}}));
  EXPECT_EQ(devices.LayerCount(), layersBefore - 2);
  EXPECT_EQ(NodeNamed(tv, "East"), nullptr);
  EXPECT_EQ(NodeNamed(mainTree, "Vault"), nullptr);
  EXPECT_EQ(ShapeOf(tv), ShapeOf(mainTree));

  // The root and a master layer are never deleted; a device is.
  calls.clear();
  Select(tv.topLevelItem(0));
  Click(page->actDelete);
  Select(NodeOf(tv, lobby));
  Click(page->actDelete);
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{1, "lobby cam"}}));
  EXPECT_EQ(NodeOf(mainTree, lobby), nullptr);
  EXPECT_EQ(center->Count(), 1);
  EXPECT_EQ(ShapeOf(tv), ShapeOf(mainTree));
}

// Deleting while the main window saves the whole tree as it lets the
// devices go (it saves at every quality a device reports): the file holds
// none of them afterwards, so the next start shows none.
TEST_F(DevicePage, DeletedDevicesStayOutOfTheFileThoughTheMainWindowSavedMeanwhile) {
  QTreeWidget& tv = *page->tvMain;
  TLayer* east = NewLayer(tv.topLevelItem(0), "East");
  ASSERT_NE(east, nullptr);
  ASSERT_NE(NewDevice(NodeOf(tv, east), "Door", "127.0.0.5", 1), nullptr);
  page->AddDialog->hide();
  hub->DeviceChanged = [this](QObject*, TNetDVR* record, int kind) {
    calls.emplace_back(kind, record->DeviceName);
    if (kind == 1) EXPECT_TRUE(devices.DeviceFile()->Save());
    return 0;
  };
  struct Case {
    const void* node;
    const char* device;  // the device gone with it
  } const cases[] = {{lobby, "lobby cam"}, {east, "Door"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    calls.clear();
    Select(NodeOf(tv, c.node));
    Click(page->actDelete);
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{1, c.device}}));
    TDeviceManager reread(home.Path + "DevData.xml");
    ASSERT_TRUE(reread.DeviceFile()->Load());
    EXPECT_EQ(reread.FindDeviceByName(c.device, nullptr), nullptr);
    EXPECT_NE(reread.FindDeviceByName("Gate", nullptr), nullptr);
  }
  TDeviceManager reread(home.Path + "DevData.xml");
  ASSERT_TRUE(reread.DeviceFile()->Load());
  EXPECT_EQ(reread.LayerCount(), 1) << "the layer is gone too";
}

TEST_F(DevicePage, TheSearchStripFindsAddressesExactlyTextsInAnyCaseAndWraps) {
  QTreeWidget& tv = *page->tvMain;
  Click(page->actFind);
  ASSERT_TRUE(page->pnSearch->isVisible());
  struct Case {
    const char* key;
    std::vector<const void*> hits;  // the first, then each ">>"
  };
  const std::vector<Case> cases = {
      {"127.0.0.2", {gate, gate}},           // not 127.0.0.23
      {"127.0.0.23", {lobby, lobby}},
      {"LOBBY", {lobby, lobby}},             // the node's text in lower case
      // every node holding it in turn, the channels ("Camera 01", ...) too
      {"a", {TreeNodeObject(tv.topLevelItem(0)), gate, nullptr, nullptr, lobby, nullptr, nullptr,
             TreeNodeObject(tv.topLevelItem(0))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    page->edKey->clear();
    QTest::keyClicks(page->edKey, c.key);
    ASSERT_NE(tv.currentItem(), nullptr);
    EXPECT_EQ(TreeNodeObject(tv.currentItem()), c.hits[0]);
    for (std::size_t i = 1; i < c.hits.size(); ++i) {
      QTest::mouseClick(page->btnFindNext, Qt::LeftButton);
      EXPECT_EQ(TreeNodeObject(tv.currentItem()), c.hits[i]) << i;
    }
  }
  page->edKey->clear();
  QTest::keyClicks(page->edKey, "nowhere");
  EXPECT_EQ(page->edKey->palette().color(QPalette::Base), QColor(0xA6, 0xCA, 0xF0));
  EXPECT_FALSE(page->FindNode("   "));
}

// The "Add Device" dialog stays open while the page deletes its layer:
// "Add" then asks for a layer and adds nothing anywhere.
TEST_F(DevicePage, AddInTheAddDeviceDialogOverADeletedLayerAddsNothing) {
  testsupport::BoxCloser boxes;
  QTreeWidget& tv = *page->tvMain;
  TLayer* east = NewLayer(tv.topLevelItem(0), "East");
  ASSERT_NE(east, nullptr);
  Select(NodeOf(tv, east));
  Click(page->actAddDevice);
  TfrmDVRDevice* dialog = page->AddDialog;
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  dialog->edName->setText("Door");
  dialog->edIP->setText("127.0.0.5");
  dialog->edPort->setText("8000");
  dialog->edLogoUser->setText("admin");
  dialog->seCamera->SetValue(2);
  dialog->chkUseAlias->setChecked(true);

  Select(NodeOf(tv, east));
  Click(page->actDelete);
  ASSERT_EQ(devices.LayerCount(), 1) << "East is gone";
  ASSERT_TRUE(dialog->isVisible());
  const TShape shown = ShapeOf(tv), mainShown = ShapeOf(mainTree);
  boxes.texts.clear();
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);

  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please Select a Layer!"});
  EXPECT_TRUE(calls.empty()) << "no device was connected";
  TDeviceList list;
  devices.GetDeviceList(list);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(devices.FindDeviceByName("Door", nullptr), nullptr);
  EXPECT_EQ(ShapeOf(tv), shown);
  EXPECT_EQ(ShapeOf(mainTree), mainShown);
  TDeviceManager reread(home.Path + "DevData.xml");
  ASSERT_TRUE(reread.DeviceFile()->Load());
  EXPECT_EQ(reread.FindDeviceByName("Door", nullptr), nullptr);
  EXPECT_TRUE(dialog->isVisible()) << "the dialog stays for another layer";

  // Another layer chosen on the page takes the next "Add".
  Select(NodeOf(tv, center));
  Click(page->actAddDevice);
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  TNetDVR* door = devices.FindDeviceByName("Door", nullptr);
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(NodeOf(tv, door)->parent(), NodeOf(tv, center));
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{0, "Door"}}));
}

// "Add" of a device without aliases logs in to it first, behind the busy
// window; the page deletes the dialog's layer meanwhile (and makes another,
// whose record may take the memory the deleted one had): the device goes
// nowhere once the log-in is over.
TEST_F(DevicePage, ALayerDeletedWhileAddLogsInToTheDeviceTakesNoDevice) {
  testsupport::BoxCloser boxes;
  // A device that takes the connection and never answers, until the
  // listening socket is closed.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  int open = silent;
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
      NET_DVR_Cleanup();
    }
  } closer{open};
  ASSERT_TRUE(NET_DVR_Init());

  QTreeWidget& tv = *page->tvMain;
  TLayer* east = NewLayer(tv.topLevelItem(0), "East");
  ASSERT_NE(east, nullptr);
  Select(NodeOf(tv, east));
  Click(page->actAddDevice);
  TfrmDVRDevice* dialog = page->AddDialog;
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  dialog->cmbVendor->setCurrentIndex(dialog->cmbVendor->findData(0));
  dialog->edName->setText("Door");
  dialog->edIP->setText("127.0.0.1");
  dialog->edPort->setText(QString::number(ntohs(address.sin_port)));
  dialog->edLogoUser->setText("admin");
  dialog->chkUseAlias->setChecked(false);

  testsupport::InsideLoop inside([] { return WaitForm != nullptr && WaitForm->isVisible(); },
                                 [&] {
                                   tv.setCurrentItem(NodeOf(tv, east));
                                   page->actDelete->trigger();
                                   nextName = "West";
                                   tv.setCurrentItem(tv.topLevelItem(0));
                                   page->actAddLayer->trigger();
                                   ::close(open);
                                   open = -1;
                                 });
  boxes.texts.clear();
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  ASSERT_TRUE(inside.Ran()) << "the log-in waited behind the busy window";
  ASSERT_EQ(NodeNamed(tv, "East"), nullptr);
  TLayer* west = nullptr;
  for (auto& l : devices.Layers)
    if (l->Name == "West") west = l.get();
  ASSERT_NE(west, nullptr);

  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Please Select a Layer!"});
  EXPECT_EQ(west->Count(), 0);
  EXPECT_EQ(devices.FindDeviceByName("Door", nullptr), nullptr);
  EXPECT_EQ(NodeNamed(tv, "Door"), nullptr);
  EXPECT_EQ(NodeNamed(mainTree, "Door"), nullptr);
  EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const auto& c) { return c.first == 0; }))
      << "no device was connected";
  TDeviceManager reread(home.Path + "DevData.xml");
  ASSERT_TRUE(reread.DeviceFile()->Load());
  EXPECT_EQ(reread.FindDeviceByName("Door", nullptr), nullptr);
}

TEST_F(DevicePage, EditingADeviceRenamesItsOwnMainTreeNodeAndAlwaysTellsTheRename) {
  QTreeWidget& tv = *page->tvMain;
  // The main window's tree gained a node above the device after the page
  // copied it: positions no longer match, the data still does.
  auto* extra = new QTreeWidgetItem(QStringList{"extra"});
  mainTree.topLevelItem(0)->insertChild(0, extra);
  // A device change earlier in this hub's life: the rename is told all the same.
  hub->Changed = true;
  nextName = "Front Gate";
  nextChannels = 3;
  QTreeWidgetItem* node = NodeOf(tv, gate);
  Select(node);
  QTest::mouseDClick(tv.viewport(), Qt::LeftButton, {}, tv.visualItemRect(node).center());
  EXPECT_EQ(gate->DeviceName, "Front Gate");
  EXPECT_EQ(node->text(0), "Front Gate");
  EXPECT_EQ(node->childCount(), 3) << "the channel nodes follow the count";
  EXPECT_EQ(NodeOf(mainTree, gate)->text(0), "Front Gate");
  EXPECT_EQ(extra->text(0), "extra");
  EXPECT_EQ(NodeOf(mainTree, lobby)->text(0), "lobby cam");
  sink->Pump();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), WM_DEVNAMECHANGED), 1);
  EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{2, "Front Gate"}}));
}

namespace {

using testsupport::LogTexts;

// A tree as (depth, text), as ShapeOf without the objects.
std::vector<std::pair<int, std::string>> TextsOf(QTreeWidget& tree) {
  std::vector<std::pair<int, std::string>> texts;
  for (const auto& [depth, text, object] : ShapeOf(tree)) texts.emplace_back(depth, text);
  return texts;
}

// The dialogs answered as an operator would, through their OK buttons.
class DevicePageDialogs : public DevicePage {
 protected:
  void SetUp() override {
    DevicePage::SetUp();
    TfrmAllSetup::ExecModal = nullptr;
    answers.OnDialog = [this](QDialog* d) {
      if (auto* layer = dynamic_cast<TfrmLayerDevice*>(d)) {
        layer->edName->setText(QString::fromStdString(nextName));
        QTest::mouseClick(layer->btnOK, Qt::LeftButton);
      } else if (auto* device = dynamic_cast<TfrmDVRDevice*>(d)) {
        if (onDevice) onDevice(*device);
        QTest::mouseClick(device->btnOK, Qt::LeftButton);
      }
    };
  }
  void TearDown() override {
    answers.OnDialog = nullptr;
    DevicePage::TearDown();
  }
  // Opens "Device Attribute" of a device by a double click on its node.
  void OpenAttributes(TNetDVR* device) {
    QTreeWidget& tv = *page->tvMain;
    QTreeWidgetItem* node = NodeOf(tv, device);
    Select(node);
    QTest::mouseDClick(tv.viewport(), Qt::LeftButton, {}, tv.visualItemRect(node).center());
  }

  setuptest::ModalAnswerer answers;
  // What the operator does in the device dialog before OK.
  std::function<void(TfrmDVRDevice&)> onDevice;
};

}  // namespace

TEST_F(DevicePageDialogs, DeviceAttributeKeepsStoredValuesWholeAndRefusesTypedOnesTooLong) {
  const std::string name = "North gate camera 17";   // 20 characters, the name box takes 16
  const std::string user = "administrator1";         // 14, the user box takes 12
  const std::string password = " correct horse 42";  // 17 and a leading blank, the password box takes 10
  gate->DeviceName = name;
  gate->User = user;
  gate->Password = password;
  ASSERT_TRUE(devices.DeviceFile()->Save());
  OpenAttributes(gate);
  EXPECT_EQ(answers.seen, std::vector<std::string>{"dialog: Device Attribute"});
  EXPECT_EQ(gate->DeviceName, name);
  EXPECT_EQ(gate->User, user);
  EXPECT_EQ(gate->Password, password);
  TDeviceManager reread(home.Path + "DevData.xml");
  ASSERT_TRUE(reread.DeviceFile()->Load());
  const TNetDVR* stored = reread.FindDeviceByName(name, nullptr);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->User, user);
  EXPECT_EQ(stored->Password, password);
  EXPECT_FALSE(hub->Changed) << "nothing of the connection changed";

  // Typed too long: refused with the limit named, nothing stored.
  struct Case {
    QLineEdit* TfrmDVRDevice::*box;
    int limit;
  } cases[] = {{&TfrmDVRDevice::edName, 16}, {&TfrmDVRDevice::edLogoUser, 12}, {&TfrmDVRDevice::edLogoPSW, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    answers.seen.clear();
    onDevice = [&c](TfrmDVRDevice& d) {
      QLineEdit* box = d.*c.box;
      box->clear();
      QTest::keyClicks(box, QString(c.limit + 1, QChar('x')));
      EXPECT_EQ(box->text().size(), c.limit + 1) << "typing is not cut";
    };
    OpenAttributes(gate);
    EXPECT_EQ(answers.seen, (std::vector<std::string>{"dialog: Device Attribute",
                                                      "Too long, at most " + std::to_string(c.limit) +
                                                          " characters!"}));
    EXPECT_EQ(gate->DeviceName, name);
    EXPECT_EQ(gate->User, user);
    EXPECT_EQ(gate->Password, password);
  }
  // Within the limit the typed value is taken.
  onDevice = [](TfrmDVRDevice& d) { d.edLogoPSW->setText("0123456789"); };
  OpenAttributes(gate);
  EXPECT_EQ(gate->Password, "0123456789");
  EXPECT_TRUE(hub->Changed);
}

// The dialog shows a device's vendor. An OK that leaves the vendor as it
// was keeps the device's type (the adapter that logs it in), whatever the
// vendor beside it: an HX camera listed with vendor 0 stays an HX camera.
// Choosing another vendor gives the device that vendor's type.
TEST_F(DevicePageDialogs, DeviceAttributeKeepsTheTypeOfAVendorTheOperatorLeftAsItWas) {
  struct Case {
    int vendor, type;  // stored
    int chosen;        // -1: the vendor is left as shown
    int wantVendor, wantType;
  } const cases[] = {
      {HikTypeCode, HXTypeCode, -1, HikTypeCode, HXTypeCode},
      {HXTypeCode, HXTypeCode, -1, HXTypeCode, HXTypeCode},
      {P2PTypeCode, P2PTypeCode, -1, P2PTypeCode, P2PTypeCode},
      {HikTypeCode, HXTypeCode, HXTypeCode, HXTypeCode, HXTypeCode},
      {HikTypeCode, HikTypeCode, HXTypeCode, HXTypeCode, HXTypeCode},
      {HXTypeCode, HXTypeCode, HikTypeCode, HikTypeCode, HikTypeCode},
  };
  gate->User = "admin";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.vendor) + "/" + std::to_string(c.type) + " chosen " + std::to_string(c.chosen));
    gate->Vendor = static_cast<std::uint8_t>(c.vendor);
    gate->DVRType = static_cast<std::uint8_t>(c.type);
    ASSERT_TRUE(devices.DeviceFile()->Save());
    hub->Changed = false;
    calls.clear();
    onDevice = [&c](TfrmDVRDevice& d) {
      EXPECT_EQ(d.VendorCode(), c.vendor) << "the vendor shown";
      if (c.chosen >= 0) d.cmbVendor->setCurrentIndex(d.cmbVendor->findData(c.chosen));
    };
    OpenAttributes(gate);
    EXPECT_EQ(calls, (std::vector<std::pair<int, std::string>>{{2, "Gate"}}));
    EXPECT_EQ(gate->Vendor, c.wantVendor);
    EXPECT_EQ(gate->DVRType, c.wantType);
    EXPECT_EQ(hub->Changed, c.chosen >= 0) << "a new vendor logs the device in again";
    TDeviceManager reread(home.Path + "DevData.xml");
    ASSERT_TRUE(reread.DeviceFile()->Load());
    const TNetDVR* stored = reread.FindDeviceByName("Gate", nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Vendor, c.wantVendor);
    EXPECT_EQ(stored->DVRType, c.wantType);
  }
}

TEST_F(DevicePageDialogs, LayerAttributeKeepsAStoredNameWholeAndRefusesOneTypedTooLong) {
  TLayer* east = NewLayer(page->tvMain->topLevelItem(0), "East");
  ASSERT_NE(east, nullptr);
  const std::string name(70, 'n');  // the name box takes 64
  east->Name = name;
  ASSERT_TRUE(devices.DeviceFile()->Save());
  answers.seen.clear();
  const auto openAttributes = [this, east] {
    QTreeWidget& tv = *page->tvMain;
    QTreeWidgetItem* node = NodeOf(tv, east);
    Select(node);
    QTest::mouseDClick(tv.viewport(), Qt::LeftButton, {}, tv.visualItemRect(node).center());
  };
  answers.OnDialog = [](QDialog* d) {
    auto* layer = dynamic_cast<TfrmLayerDevice*>(d);
    ASSERT_NE(layer, nullptr);
    QTest::mouseClick(layer->btnOK, Qt::LeftButton);
  };
  openAttributes();
  EXPECT_EQ(answers.seen, std::vector<std::string>{"dialog: Layer Attribute"});
  EXPECT_EQ(east->Name, name);

  answers.seen.clear();
  answers.OnDialog = [](QDialog* d) {
    auto* layer = dynamic_cast<TfrmLayerDevice*>(d);
    ASSERT_NE(layer, nullptr);
    layer->edName->clear();
    QTest::keyClicks(layer->edName, QString(65, QChar('x')));
    QTest::mouseClick(layer->btnOK, Qt::LeftButton);
    EXPECT_TRUE(layer->isVisible()) << "refused";
  };
  openAttributes();
  EXPECT_EQ(answers.seen, (std::vector<std::string>{"dialog: Layer Attribute", "Too long, at most 64 characters!"}));
  EXPECT_EQ(east->Name, name);
}

// Stored names the name box cannot show as they are (bytes that do not
// decode) or that typing would have trimmed: OK without an edit writes back
// the bytes the file held.
TEST_F(DevicePageDialogs, LayerAttributeOKWithoutAnEditKeepsTheStoredBytes) {
  TLayer* east = NewLayer(page->tvMain->topLevelItem(0), "East");
  ASSERT_NE(east, nullptr);
  answers.OnDialog = [](QDialog* d) {
    auto* layer = dynamic_cast<TfrmLayerDevice*>(d);
    ASSERT_NE(layer, nullptr);
    QTest::mouseClick(layer->btnOK, Qt::LeftButton);
  };
  for (const std::string name : {std::string("Gate\xFF" "1"), std::string("\xC3\xC5\xB8"), std::string("  East wing ")}) {
    SCOPED_TRACE(name);
    east->Name = name;
    ASSERT_TRUE(devices.DeviceFile()->Save());
    QTreeWidget& tv = *page->tvMain;
    QTreeWidgetItem* node = NodeOf(tv, east);
    Select(node);
    QTest::mouseDClick(tv.viewport(), Qt::LeftButton, {}, tv.visualItemRect(node).center());
    EXPECT_EQ(east->Name, name);
    TDeviceManager reread(home.Path + "DevData.xml");
    ASSERT_TRUE(reread.DeviceFile()->Load());
    bool found = false;
    for (int l = 0; l < reread.LayerCount(); ++l) found = found || reread.GetLayer(l)->Name == name;
    EXPECT_TRUE(found) << "the file holds the name";
  }
}

// Stored names longer than the tree shows, renamed through a double click
// and OK without an edit: the box offers the whole name, the file keeps it
// whole and the node shows it cut (the root the name it showed).
TEST_F(DevicePageDialogs, OKWithoutAnEditKeepsALongNameWholeAndItsNodeShowsItCut) {
  TLayer* east = NewLayer(page->tvMain->topLevelItem(0), "East");
  ASSERT_NE(east, nullptr);
  const std::string name = std::string(296, 'n') + "tail";
  const QString cut = QString::fromStdString(ShownText(name));
  gate->User = "admin";
  QTreeWidget& tv = *page->tvMain;
  struct Case {
    const char* what;
    std::string* stored;
    QTreeWidgetItem* node;
    QString shownAfter;
    std::function<std::string(const TDeviceManager&)> reread;
  } const cases[] = {
      {"system name", &devices.SystemName, tv.topLevelItem(0), tv.topLevelItem(0)->text(0),
       [](const TDeviceManager& m) { return m.SystemName; }},
      {"device", &gate->DeviceName, NodeOf(tv, gate), cut,
       [](const TDeviceManager& m) {
         const TNetDVR* d = m.FindDevice("127.0.0.2", 0);
         return d != nullptr ? d->DeviceName : std::string();
       }},
      {"layer", &east->Name, NodeOf(tv, east), cut,
       [&name](const TDeviceManager& m) {
         for (int l = 0; l < m.LayerCount(); ++l)
           if (m.GetLayer(l)->Name == name) return name;
         return std::string();
       }},
  };
  std::vector<std::string> offered;
  answers.OnDialog = [&offered](QDialog* d) {
    if (auto* box = dynamic_cast<TfrmInputBox*>(d)) {
      offered.push_back(box->ed1->text().toStdString());
      QTest::mouseClick(box->btn1, Qt::LeftButton);
    } else if (auto* layer = dynamic_cast<TfrmLayerDevice*>(d)) {
      offered.push_back(layer->edName->text().toStdString());
      QTest::mouseClick(layer->btnOK, Qt::LeftButton);
    } else if (auto* device = dynamic_cast<TfrmDVRDevice*>(d)) {
      offered.push_back(device->edName->text().toStdString());
      QTest::mouseClick(device->btnOK, Qt::LeftButton);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.node, nullptr);
    const std::string before = *c.stored;
    *c.stored = name;
    ASSERT_TRUE(devices.DeviceFile()->Save());
    offered.clear();
    answers.seen.clear();
    Select(c.node);
    QTest::mouseDClick(tv.viewport(), Qt::LeftButton, {}, tv.visualItemRect(c.node).center());
    EXPECT_EQ(offered, std::vector<std::string>{name});
    EXPECT_EQ(answers.seen.size(), 1u) << "the dialog alone, nothing refused";
    EXPECT_EQ(*c.stored, name);
    EXPECT_EQ(c.node->text(0), c.shownAfter);
    TDeviceManager reread(home.Path + "DevData.xml");
    ASSERT_TRUE(reread.DeviceFile()->Load());
    EXPECT_EQ(c.reread(reread), name);
    *c.stored = before;
  }
}

// Another window (the main window's rename, its "Sync Name") saves the
// device while "Device Attribute" is open on it. OK writes the fields the
// operator changed onto the record as it is now, and keeps what the other
// window saved; a save that fails puts back only what this edit changed.
TEST_F(DevicePageDialogs, DeviceAttributeKeepsWhatAnotherWindowSavedWhileItWasOpen) {
  gate->User = "admin";
  gate->Password = "12345";
  ASSERT_TRUE(devices.DeviceFile()->Save());
  std::unique_ptr<testsupport::ReadOnlyFolder> readOnly;
  struct Case {
    const char* what;
    std::function<void(TNetDVR&)> elsewhere;  // saved meanwhile
    std::function<void(TfrmDVRDevice&)> typed;
    bool saveFails;
    std::string name, password;
    int channels;
  } const cases[] = {
      {"renamed elsewhere, the password typed", [](TNetDVR& d) { d.DeviceName = "Gate West"; },
       [](TfrmDVRDevice& d) { d.edLogoPSW->setText("0123456789"); }, false, "Gate West", "0123456789", 2},
      {"channels cut elsewhere, the name typed",
       [](TNetDVR& d) {
         d.ChannelCount = 1;
         d.CameraNames = {"Door"};
       },
       [](TfrmDVRDevice& d) { d.edName->setText("Front Gate"); }, false, "Front Gate", "0123456789", 1},
      {"renamed elsewhere, the save fails", [](TNetDVR& d) { d.DeviceName = "North Gate"; },
       [](TfrmDVRDevice& d) { d.edLogoPSW->setText("secret"); }, true, "North Gate", "0123456789", 1},
      // The aliases' OK writes the record while the dialog is open: a save
      // that fails puts its aliases back too.
      {"aliases set, the save fails", [](TNetDVR& d) { d.DeviceName = "Gate"; },
       [](TfrmDVRDevice& d) {
         QTest::mouseClick(d.btnSetAlias, Qt::LeftButton);
         TfrmCameraAlias* aliases = nullptr;
         for (QObject* child : d.children())
           if (auto* a = dynamic_cast<TfrmCameraAlias*>(child)) aliases = a;
         ASSERT_NE(aliases, nullptr);
         aliases->lvCamera->item(0, 0)->setText("Porch");
         QTest::mouseClick(aliases->btnOK, Qt::LeftButton);
         // The drop-down closed with its OK is gone before any box shows.
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
       },
       true, "Gate", "0123456789", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.saveFails && !testsupport::ReadOnlyFolder(home.Dir).Works())
      GTEST_SKIP() << "this machine cannot make a folder read-only";
    answers.seen.clear();
    onDevice = [&](TfrmDVRDevice& d) {
      c.elsewhere(*gate);
      ASSERT_TRUE(devices.DeviceFile()->Save());
      if (c.saveFails) readOnly = std::make_unique<testsupport::ReadOnlyFolder>(home.Dir);
      c.typed(d);
    };
    OpenAttributes(gate);
    readOnly.reset();
    EXPECT_EQ(answers.Last(), c.saveFails ? "Save failed!" : "dialog: Device Attribute");
    EXPECT_EQ(gate->DeviceName, c.name);
    EXPECT_EQ(gate->Password, c.password);
    EXPECT_EQ(gate->ChannelCount, c.channels);
    EXPECT_EQ(gate->GetCameraAlias(0), "Camera 01") << "no alias was saved";
    if (!c.saveFails)
      EXPECT_EQ(NodeOf(*page->tvMain, gate)->text(0).toStdString(), c.name) << "the node shows the record";
    TDeviceManager reread(home.Path + "DevData.xml");
    ASSERT_TRUE(reread.DeviceFile()->Load());
    const TNetDVR* stored = reread.FindDeviceByName(c.name, nullptr);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Password, c.password);
    EXPECT_EQ(stored->ChannelCount, c.channels);
  }
}

TEST_F(DevicePageDialogs, AFailedSaveIsToldAndLoggedAndThePageShowsWhatTheFileHolds) {
  TempFolder logs;
  TLogClass log(logs.Dir + "/OperLog.db");
  hub->OperationLog = &log;
  gate->User = "admin";
  ASSERT_TRUE(devices.DeviceFile()->Save());
  const std::string file = home.Path + "DevData.xml";
  std::string before;
  ASSERT_TRUE(compat::ReadFile(file, before));
  const auto shown = TextsOf(*page->tvMain);
  const auto mainShown = TextsOf(mainTree);
  testsupport::ReadOnlyFolder readOnly(home.Dir);
  if (!readOnly.Works()) GTEST_SKIP() << "this machine cannot make a folder read-only";

  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"Modify Device Attribute:Front Gate",
       [this] {
         onDevice = [](TfrmDVRDevice& d) { d.edName->setText("Front Gate"); };
         OpenAttributes(gate);
       }},
      {"Delete Device:lobby cam",
       [this] {
         Select(NodeOf(*page->tvMain, lobby));
         Click(page->actDelete);
       }},
      {"New Layer: Yard", [this] { NewLayer(NodeOf(*page->tvMain, center), "Yard"); }},
      {"Add Device:Porch", [this] { NewDevice(NodeOf(*page->tvMain, center), "Porch", "127.0.0.9", 4); }},
  };
  std::vector<std::string> logged;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answers.seen.clear();
    c.act();
    EXPECT_EQ(answers.Last(), "Save failed!");
    logged.push_back(std::string(c.what) + " Save failed!");
    auto texts = LogTexts(log);
    std::sort(texts.begin(), texts.end());
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(texts, logged);
    // The page, the main tree and the records are as the file holds them.
    EXPECT_EQ(TextsOf(*page->tvMain), shown);
    EXPECT_EQ(TextsOf(mainTree), mainShown);
    std::string after;
    ASSERT_TRUE(compat::ReadFile(file, after));
    EXPECT_EQ(after, before);
    TDeviceManager reread(file);
    ASSERT_TRUE(reread.DeviceFile()->Load());
    TDeviceList held, now;
    reread.GetDeviceList(held);
    devices.GetDeviceList(now);
    ASSERT_EQ(now.size(), held.size());
    for (std::size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].first, held[i].first);
    EXPECT_EQ(devices.LayerCount(), reread.LayerCount());
    EXPECT_TRUE(calls.empty()) << "no device was connected or let go";
  }
  sink->Pump();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), WM_DEVNAMECHANGED), 0);
  hub->OperationLog = nullptr;
}

namespace {

// The On line search window beside the page over the same device tree, as
// the main window sets both up: another window that deletes devices.
class DevicePageBesideSearch : public DevicePage {
 protected:
  void SetUp() override {
    DevicePage::SetUp();
    ASSERT_TRUE(devices.DeviceFile()->Save());
    search = std::make_unique<TfrmDEVDiscovery>();
    search->DeviceMgr = &devices;
    search->MainTree = &mainTree;
    search->OnDeviceChange = [this](TfrmDEVDiscovery*, TNetDVR* record, int code) {
      searchCalls.emplace_back(code, record->DeviceName);
    };
    search->show();
  }
  void TearDown() override {
    search.reset();
    DevicePage::TearDown();
  }
  // Ticks the devices in the search window; its "<<<" then deletes them.
  void Tick(const std::vector<const TNetDVR*>& ticked) {
    devices.BuildTree(search->tvLayer, true);
    for (QTreeWidgetItemIterator it(search->tvLayer); *it != nullptr; ++it)
      if (!(*it)->data(0, TREE_ROLE_CHANNEL).isValid())
        for (const TNetDVR* d : ticked)
          if (TreeNodeID(*it) == d->ID) (*it)->setCheckState(0, Qt::Checked);
    search->tvLayer->setCurrentItem(search->tvLayer->topLevelItem(0));
  }

  std::unique_ptr<TfrmDEVDiscovery> search;
  std::vector<std::pair<int, std::string>> searchCalls;
};

}  // namespace

// The page's Delete lets every window work while it waits: "<<<" in the
// search window then deletes a device the deletion takes. The page tells
// nobody of a device that is gone, deletes no other device's node in the
// main tree, and both trees show the device tree as it is.
TEST_F(DevicePageBesideSearch, ADeviceTheSearchWindowDeletesWhileDeleteWaitsIsNeverUsed) {
  QTreeWidget& tv = *page->tvMain;
  TLayer* east = NewLayer(tv.topLevelItem(0), "East");
  ASSERT_NE(east, nullptr);
  TNetDVR* door = NewDevice(NodeOf(tv, east), "Door", "127.0.0.5", 1);
  TNetDVR* yard = NewDevice(NodeOf(tv, east), "Yard", "127.0.0.7", 2);
  ASSERT_NE(door, nullptr);
  ASSERT_NE(yard, nullptr);
  page->AddDialog->hide();
  struct Case {
    const char* what;
    const void* deleted;                 // on the page
    const TNetDVR* meanwhile;            // by "<<<" while the page waits
    std::vector<std::string> left;       // the devices afterwards
    std::vector<std::pair<int, std::string>> told;  // by the page
  } const cases[] = {
      {"the device", gate, gate, {"lobby cam", "Door", "Yard"}, {}},
      {"a device of the layer", east, door, {"lobby cam"}, {{1, "Yard"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tick({c.meanwhile});
    calls.clear();
    searchCalls.clear();
    TfrmAllSetup::Confirm = [this](const std::string&, int, int) {
      QTimer::singleShot(0, search.get(), [this] { QTest::mouseClick(search->btnDelete, Qt::LeftButton); });
      return IDYES;
    };
    Select(NodeOf(tv, c.deleted));
    Click(page->actDelete);
    EXPECT_EQ(searchCalls.size(), 1u) << "the search window deleted it meanwhile";
    EXPECT_EQ(calls, c.told);
    TDeviceList list;
    devices.GetDeviceList(list);
    std::vector<std::string> left;
    for (const auto& [name, d] : list) left.push_back(name);
    EXPECT_EQ(left, c.left);
    for (const auto& [name, d] : list) EXPECT_NE(NodeOf(mainTree, d), nullptr) << name << " keeps its main node";
    EXPECT_EQ(ShapeOf(tv), ShapeOf(mainTree));
    TDeviceManager reread(home.Path + "DevData.xml");
    ASSERT_TRUE(reread.DeviceFile()->Load());
    TDeviceList held;
    reread.GetDeviceList(held);
    EXPECT_EQ(held.size(), list.size());
  }
}

namespace {

// The device page's dialogs run their own loops; another window deletes the
// record meanwhile (with its main-tree node, as the main window does) and
// the operator then presses OK.
class DevicePageInsideLoop : public DevicePage {
 protected:
  void SetUp() override {
    DevicePage::SetUp();
    east = NewLayer(page->tvMain->topLevelItem(0), "East");
    ASSERT_NE(east, nullptr);
    TfrmAllSetup::ExecModal = nullptr;
  }
  void DeleteElsewhere(TDeviceObject* record) {
    const std::string id = record->ID;
    for (QTreeWidgetItemIterator it(&mainTree); *it != nullptr; ++it)
      if (TreeNodeObject(*it) != nullptr && TreeNodeID(*it) == id) {
        delete *it;
        break;
      }
    if (auto* layer = dynamic_cast<TLayer*>(record)) {
      devices.DeleteLayer(layer);
    } else {
      center->DeleteDevice(static_cast<TNetDVR*>(record));
    }
  }
  void OpenAttributes(const TDeviceObject* record) {
    QTreeWidget& tv = *page->tvMain;
    QTreeWidgetItem* node = NodeOf(tv, record);
    Select(node);
    QTest::mouseDClick(tv.viewport(), Qt::LeftButton, {}, tv.visualItemRect(node).center());
  }
  TLayer* east = nullptr;
};

}  // namespace

// "Device Attribute" (with and without its aliases' drop-down open) and
// "Layer Attribute" open on a record another window deletes before OK: the
// page finds the record gone by its ID, tells it, and writes nothing over
// any other record.
TEST_F(DevicePageInsideLoop, AttributesOfARecordDeletedWhileTheDialogIsOpen) {
  struct TCase {
    const char* name;
    bool layer;
    bool aliases;
  };
  for (const TCase& c : {TCase{"Layer Attribute", true, false}, TCase{"Device Attribute", false, false},
                         TCase{"aliases' OK", false, true}}) {
    SCOPED_TRACE(c.name);
    testsupport::BoxCloser boxes;
    TDeviceObject* record = c.layer ? static_cast<TDeviceObject*>(east) : gate;
    const std::string shown = c.layer ? "East" : "Gate";
    calls.clear();
    testsupport::InsideLoop inside(
        [] {
          QWidget* modal = QApplication::activeModalWidget();
          return dynamic_cast<TfrmLayerDevice*>(modal) != nullptr || dynamic_cast<TfrmDVRDevice*>(modal) != nullptr;
        },
        [&] {
          QWidget* modal = QApplication::activeModalWidget();
          if (auto* layer = dynamic_cast<TfrmLayerDevice*>(modal)) {
            DeleteElsewhere(record);
            layer->edName->setText("West");
            QTest::mouseClick(layer->btnOK, Qt::LeftButton);
          } else if (auto* device = dynamic_cast<TfrmDVRDevice*>(modal)) {
            device->edName->setText("Renamed");
            device->edLogoUser->setText("admin");
            if (c.aliases) {
              QTest::mouseClick(device->btnSetAlias, Qt::LeftButton);
              TfrmCameraAlias* alias = nullptr;
              for (QObject* child : device->children())
                if (auto* a = dynamic_cast<TfrmCameraAlias*>(child)) alias = a;
              ASSERT_NE(alias, nullptr);
              DeleteElsewhere(record);
              QTest::mouseClick(alias->btnOK, Qt::LeftButton);
              // The drop-down closed with its OK is gone before any box shows.
              QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            } else {
              DeleteElsewhere(record);
            }
            QTest::mouseClick(device->btnOK, Qt::LeftButton);
          }
        });
    OpenAttributes(record);
    ASSERT_TRUE(inside.Ran());
    EXPECT_EQ(boxes.texts, std::vector<std::string>{shown + " was deleted in another window."});
    EXPECT_TRUE(calls.empty()) << "no device was told changed";
    EXPECT_EQ(lobby->DeviceName, "lobby cam");
    EXPECT_EQ(center->Name, "Center");
    for (const char* name : {"Renamed", "West"}) {
      EXPECT_EQ(NodeNamed(*page->tvMain, name), nullptr) << name;
      EXPECT_EQ(NodeNamed(mainTree, name), nullptr) << name;
    }
    EXPECT_EQ(NodeNamed(*page->tvMain, QString::fromStdString(shown)), nullptr) << "the page shows it gone";
    TDeviceManager reread(home.Path + "DevData.xml");
    ASSERT_TRUE(reread.DeviceFile()->Load());
    EXPECT_EQ(reread.FindDeviceByName("Renamed", nullptr), nullptr);
    if (!c.layer) {
      // The next case opens the same dialog on a device that lives.
      gate = AddDevice(center, "Gate", "127.0.0.2");
      mainTree.clear();
      devices.BuildCenterTree(&mainTree, true);
      page->hide();
      page->show();
    }
  }
}

// The Add Device dialog left open follows the layer the operator chooses on
// the page, and drops a layer deleted meanwhile: "Inherit from" never shows
// it, and Add goes to the layer chosen since.
TEST_F(DevicePage, TheAddDeviceDialogFollowsTheChosenLayerAndDropsADeletedOne) {
  testsupport::BoxCloser boxes;
  QTreeWidget& tv = *page->tvMain;
  TLayer* east = NewLayer(tv.topLevelItem(0), "East");
  TLayer* west = NewLayer(tv.topLevelItem(0), "West");
  ASSERT_NE(east, nullptr);
  ASSERT_NE(west, nullptr);
  Select(NodeOf(tv, east));
  Click(page->actAddDevice);
  TfrmDVRDevice* dialog = page->AddDialog;
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->edParent->text(), "East");
  dialog->edName->setText("Door");
  dialog->edIP->setText("127.0.0.5");
  dialog->edPort->setText("8000");
  dialog->edLogoUser->setText("admin");
  dialog->seCamera->SetValue(2);
  dialog->chkUseAlias->setChecked(true);

  // A device's node chooses its layer.
  Select(NodeOf(tv, lobby));
  EXPECT_EQ(dialog->edParent->text(), "Center");
  Select(NodeOf(tv, east));
  EXPECT_EQ(dialog->edParent->text(), "East");
  Click(page->actDelete);
  ASSERT_EQ(devices.FindObject(dialog->LayerID), nullptr);
  EXPECT_EQ(dialog->edParent->text(), "") << "the deleted layer is not offered";

  Select(NodeOf(tv, west));
  EXPECT_EQ(dialog->edParent->text(), "West");
  boxes.texts.clear();
  QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
  EXPECT_TRUE(boxes.texts.empty()) << (boxes.texts.empty() ? "" : boxes.texts.front());
  TNetDVR* door = devices.FindDeviceByName("Door", nullptr);
  ASSERT_NE(door, nullptr);
  EXPECT_EQ(west->Count(), 1);
  EXPECT_EQ(NodeOf(tv, door)->parent(), NodeOf(tv, west));
}

// "New Layer" under a layer another window deletes while the dialog is open
// makes no layer below the one gone: it is told, and the file is unchanged.
TEST_F(DevicePageInsideLoop, NewLayerUnderALayerDeletedWhileTheDialogIsOpen) {
  testsupport::BoxCloser boxes;
  testsupport::InsideLoop inside(
      [] { return dynamic_cast<TfrmLayerDevice*>(QApplication::activeModalWidget()) != nullptr; },
      [&] {
        auto* dialog = dynamic_cast<TfrmLayerDevice*>(QApplication::activeModalWidget());
        EXPECT_EQ(dialog->edParent->text(), "East");
        DeleteElsewhere(east);
        dialog->edName->setText("West");
        QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
      });
  Select(NodeOf(*page->tvMain, east));
  Click(page->actAddLayer);
  ASSERT_TRUE(inside.Ran());
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"East was deleted in another window."});
  for (const auto& layer : devices.Layers) EXPECT_NE(layer->Name, "West");
  EXPECT_EQ(NodeNamed(*page->tvMain, "West"), nullptr);
  EXPECT_EQ(NodeNamed(mainTree, "West"), nullptr);
  TDeviceManager reread(home.Path + "DevData.xml");
  ASSERT_TRUE(reread.DeviceFile()->Load());
  for (const auto& layer : reread.Layers) EXPECT_NE(layer->Name, "West");
}

// The system name's box stays open while another window deletes a device
// and the page is shown anew (its tree rebuilt from the main tree): OK then
// renames the root the page shows now.
TEST_F(DevicePageInsideLoop, TheSystemNameAfterThePageWasShownAnewWhileTheBoxWasOpen) {
  testsupport::InsideLoop inside([] { return qobject_cast<TfrmInputBox*>(QApplication::activeModalWidget()) != nullptr; },
                                 [&] {
                                   auto* box = qobject_cast<TfrmInputBox*>(QApplication::activeModalWidget());
                                   DeleteElsewhere(gate);
                                   page->hide();
                                   page->show();
                                   box->ed1->setText("Site 7");
                                   QTest::mouseClick(box->btn1, Qt::LeftButton);
                                 });
  QTreeWidget& tv = *page->tvMain;
  Select(tv.topLevelItem(0));
  QTest::mouseDClick(tv.viewport(), Qt::LeftButton, {}, tv.visualItemRect(tv.topLevelItem(0)).center());
  ASSERT_TRUE(inside.Ran());
  EXPECT_EQ(devices.SystemName, "Site 7");
  ASSERT_NE(tv.topLevelItem(0), nullptr);
  EXPECT_EQ(tv.topLevelItem(0)->text(0), "Site 7");
  EXPECT_EQ(NodeNamed(tv, "Gate"), nullptr);
}
