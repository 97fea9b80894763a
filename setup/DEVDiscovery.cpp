#include "setup/DEVDiscovery.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "compat/strutil.h"
#include "components/QyStdCtrls.h"
#include "core/Device.h"
#include "core/EntryLength.h"
#include "core/HikNetDVRCore.h"
#include "core/IotcNetDVRCore.h"
#include "core/Language.h"
#include "core/MessageHelpers.h"
#include "core/NetDVRCore.h"
#include "core/ParamStore.h"
#include "core/Utilities.h"
#include "core/WaitForm.h"
#include "setup/unWizardDVR.h"

namespace {

// Where a record's texts lie, and how wide their fields are.
constexpr std::size_t kIpOffset = 32, kIpWidth = 18;
constexpr std::size_t kUidOffset = 98, kUidWidth = 100;
constexpr std::size_t kPortOffset = 198;
constexpr int kSearchBufferBytes = 200000;

enum Column { colNumber, colUID, colIP, colPort };
constexpr int kUIDColumnWidth = 150;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// A text field read up to its first zero or its end, whichever comes first.
std::string FieldText(const unsigned char* record, std::size_t offset, std::size_t width) {
  const auto* begin = reinterpret_cast<const char*>(record + offset);
  const void* nul = std::memchr(begin, 0, width);
  return std::string(begin, nul != nullptr ? static_cast<const char*>(nul) - begin : width);
}

std::unique_ptr<TNetDVRBase> DefaultSearchAdapter() {
  if (TIotcNetDVR::Init()) return std::make_unique<TIotcNetDVR>();
  THikNetDVR::Init();
  return std::make_unique<THikNetDVR>();
}

std::string NodeID(const QTreeWidgetItem* node) { return TreeNodeID(node); }

bool IsChannelNode(const QTreeWidgetItem* node) { return node->data(0, TREE_ROLE_CHANNEL).isValid(); }

// A device node under parent, as the main window's tree shows one: a
// double click on it opens the device's video.
QTreeWidgetItem* AddDeviceNode(QTreeWidgetItem* parent, TNetDVR* device) {
  auto* node = new QTreeWidgetItem(parent, QStringList{Q(ShownText(device->DeviceName))});
  SetTreeNodeData(node, device, TREE_IMAGE_DEVICE);
  return node;
}

// A device node with its channel nodes, as the layer tree shows one.
void AddDeviceNodes(TDeviceManager* manager, QTreeWidgetItem* parent, TNetDVR* device) {
  manager->AddChannelNodes(device, AddDeviceNode(parent, device), parent->treeWidget());
}

void MarkCheckable(QTreeWidgetItem* node) {
  node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
  if (!node->data(0, Qt::CheckStateRole).isValid()) node->setCheckState(0, Qt::Unchecked);
}

}  // namespace

std::vector<TFoundDevice> ReadFoundDevices(const void* buffer, std::size_t bufferBytes, int count) {
  std::vector<TFoundDevice> found;
  if (buffer == nullptr || count <= 0) return found;
  const std::size_t n = std::min({static_cast<std::size_t>(count), bufferBytes / kLanRecordSize,
                                  static_cast<std::size_t>(kMaxFoundDevices)});
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* record = bytes + i * kLanRecordSize;
    TFoundDevice d;
    d.UID = FieldText(record, kUidOffset, kUidWidth);
    d.IP = FieldText(record, kIpOffset, kIpWidth);
    std::uint16_t port = 0;
    std::memcpy(&port, record + kPortOffset, sizeof port);
    d.Port = port;
    found.push_back(std::move(d));
  }
  return found;
}

QUrl DeviceWebPage(const std::string& ip, int port) {
  // The address comes from the network: only four decimal parts of 0..255
  // make a page to open, never a text that could name another place.
  static const QRegularExpression dotted(
      QStringLiteral("^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
  if (!dotted.match(Q(ip)).hasMatch()) return {};
  QUrl url;
  url.setScheme(QStringLiteral("http"));
  url.setHost(Q(ip));
  url.setPort(port);
  url.setPath(QStringLiteral("/web/admin.html"));
  return url.isValid() ? url : QUrl();
}

std::function<std::unique_ptr<TNetDVRBase>()> TfrmDEVDiscovery::MakeSearchAdapter = DefaultSearchAdapter;
std::function<void(const QUrl& url)> TfrmDEVDiscovery::OpenUrl = [](const QUrl& url) {
  QDesktopServices::openUrl(url);
};

TfrmDEVDiscovery::TfrmDEVDiscovery(QWidget* owner) : QWidget(owner, Qt::Window) {
  setWindowTitle(QStringLiteral("On line search"));
  auto* outer = new QHBoxLayout(this);

  auto* left = new QVBoxLayout;
  lvDVRInfo = new QTreeWidget(this);
  lvDVRInfo->setColumnCount(4);
  lvDVRInfo->setHeaderLabels({QStringLiteral("Number"), QStringLiteral("UID"), QStringLiteral("IP Address"),
                              QStringLiteral("Port")});
  lvDVRInfo->setRootIsDecorated(false);
  lvDVRInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDVRInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Grid lines between the cells; a styled item draws its selection itself.
  lvDVRInfo->setStyleSheet(QStringLiteral(
      "QTreeWidget::item { border-right: 1px solid #D0D0D0; border-bottom: 1px solid #D0D0D0; }"
      "QTreeWidget::item:selected { background: #3399FF; color: white; }"));
  lvDVRInfo->setColumnWidth(colNumber, 60);
  lvDVRInfo->setColumnWidth(colUID, kUIDColumnWidth);
  lvDVRInfo->setColumnWidth(colIP, 120);
  lvDVRInfo->setColumnWidth(colPort, 70);
  lvDVRInfo->setMinimumWidth(420);
  left->addWidget(lvDVRInfo, 1);
  auto* bottom = new QHBoxLayout;
  jlSelectAll = new TQyLabel(this);
  jlSelectAll->setText(QStringLiteral("Select All"));
  jlSelectNone = new TQyLabel(this);
  jlSelectNone->setText(QStringLiteral("Select None"));
  for (TQyLabel* l : {jlSelectAll, jlSelectNone}) {
    l->SetButtonMode(true);
    l->SetFontColor(clBlue);
    l->setCursor(Qt::PointingHandCursor);
    bottom->addWidget(l);
  }
  pnTip = new QLabel(QStringLiteral("..."), this);
  pnTip->setMinimumWidth(120);
  bottom->addStretch();
  bottom->addWidget(pnTip);
  btnSearch = new QPushButton(QStringLiteral("Search"), this);
  bottom->addWidget(btnSearch);
  left->addLayout(bottom);
  outer->addLayout(left, 3);

  auto* middle = new QVBoxLayout;
  middle->addStretch();
  btnAddToLayer = new QPushButton(QStringLiteral(">>>"), this);
  btnDelete = new QPushButton(QStringLiteral("<<<"), this);
  middle->addWidget(btnAddToLayer);
  middle->addWidget(btnDelete);
  middle->addStretch();
  outer->addLayout(middle);

  auto* right = new QVBoxLayout;
  tvLayer = new QTreeWidget(this);
  tvLayer->setHeaderHidden(true);
  tvLayer->setMinimumWidth(220);
  right->addWidget(tvLayer, 1);
  auto* rename = new QHBoxLayout;
  rename->addWidget(new QLabel(QStringLiteral("Name:"), this));
  edDevName = new QLineEdit(this);
  // A name longer than the box takes is refused at "Modify", never cut.
  rename->addWidget(edDevName, 1);
  btnModifyName = new QPushButton(QStringLiteral("Modify"), this);
  rename->addWidget(btnModifyName);
  right->addLayout(rename);
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch();
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  closeRow->addWidget(btnClose);
  right->addLayout(closeRow);
  outer->addLayout(right, 2);

  connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
  connect(lvDVRInfo, &QTreeWidget::itemDoubleClicked, this, [this] { lvDVRInfoDblClick(); });
  jlSelectAll->OnClick = [this](QWidget*) { SelectAll(true); };
  jlSelectNone->OnClick = [this](QWidget*) { SelectAll(false); };
  connect(btnAddToLayer, &QPushButton::clicked, this, [this] { btnAddToLayerClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(tvLayer, &QTreeWidget::itemClicked, this, [this] { tvLayerClick(); });
  // A node keeps the ID of the record it was given, never the record.
  connect(tvLayer, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) { KeepIDOnly(node); });
  connect(btnModifyName, &QPushButton::clicked, this, [this] { btnModifyNameClick(); });
  connect(btnClose, &QPushButton::clicked, this, &QWidget::close);

  btnModifyName->setEnabled(false);
  TranslateControl(this);
  setWindowTitle(Q(Translate("On line search")));
  resize(820, 460);
}

TfrmDEVDiscovery::~TfrmDEVDiscovery() {
  JoinSearch();
  CloseSearch();
}

void TfrmDEVDiscovery::JoinSearch() {
  if (searchThread_.joinable()) searchThread_.join();
}

void TfrmDEVDiscovery::KeepIDOnly(QTreeWidgetItem* node) {
  const QVariant object = node->data(0, TREE_ROLE_OBJECT);
  if (!object.isValid()) return;
  // Given just now by whoever fills the tree: the record still lives.
  const TDeviceObject* record = TreeNodeObject(node);
  node->setData(0, TREE_ROLE_OBJECT, QVariant());
  if (record != nullptr) node->setData(0, TREE_ROLE_ID, Q(record->ID));
  MarkCheckable(node);
}

void TfrmDEVDiscovery::PrepareLayerTree() {
  for (QTreeWidgetItemIterator it(tvLayer); *it; ++it) {
    KeepIDOnly(*it);
    MarkCheckable(*it);
  }
}

TDeviceObject* TfrmDEVDiscovery::ObjectOfID(const std::string& id) const {
  return DeviceMgr != nullptr ? DeviceMgr->FindObject(id) : nullptr;
}

TLayer* TfrmDEVDiscovery::LayerHolding(const TNetDVR* device) const {
  if (DeviceMgr == nullptr || device == nullptr) return nullptr;
  for (int l = 0; l < DeviceMgr->LayerCount(); ++l) {
    TLayer* layer = DeviceMgr->GetLayer(l);
    for (int d = 0; d < layer->Count(); ++d)
      if (layer->GetDevice(d) == device) return layer;
  }
  return nullptr;
}

TDeviceObject* TfrmDEVDiscovery::NodeObject(const QTreeWidgetItem* node) const { return ObjectOfID(NodeID(node)); }

TNetDVR* TfrmDEVDiscovery::NodeDevice(const QTreeWidgetItem* node) const {
  return node != nullptr && !IsChannelNode(node) ? dynamic_cast<TNetDVR*>(NodeObject(node)) : nullptr;
}

TLayer* TfrmDEVDiscovery::NodeLayer(const QTreeWidgetItem* node) const {
  return dynamic_cast<TLayer*>(NodeObject(node));
}

QTreeWidgetItem* TfrmDEVDiscovery::NodeOfID(const std::string& id) const {
  if (id.empty()) return nullptr;
  for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
    if (!IsChannelNode(*it) && NodeID(*it) == id) return *it;
  return nullptr;
}

bool TfrmDEVDiscovery::ShowsGoneRecords() const {
  for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
    if (!NodeID(*it).empty() && NodeObject(*it) == nullptr) return true;
  return false;
}

void TfrmDEVDiscovery::RefillLayerTree() {
  if (DeviceMgr == nullptr) return;
  // A node is known again by its record's ID and, below a device, its channel.
  using TKey = std::pair<std::string, int>;
  const auto keyOf = [](const QTreeWidgetItem* node) {
    return TKey(NodeID(node), IsChannelNode(node) ? node->data(0, TREE_ROLE_CHANNEL).toInt() : -1);
  };
  std::set<TKey> ticked;
  for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
    if ((*it)->checkState(0) == Qt::Checked) ticked.insert(keyOf(*it));
  const bool selected = tvLayer->currentItem() != nullptr;
  const TKey current = selected ? keyOf(tvLayer->currentItem()) : TKey();
  DeviceMgr->BuildTree(tvLayer, true);
  PrepareLayerTree();
  tvLayer->setCurrentItem(nullptr);
  for (QTreeWidgetItemIterator it(tvLayer); *it; ++it) {
    const TKey key = keyOf(*it);
    if (ticked.count(key) != 0) (*it)->setCheckState(0, Qt::Checked);
    if (selected && key == current) tvLayer->setCurrentItem(*it);
  }
  SyncNameBox();
}

void TfrmDEVDiscovery::SyncNameBox(const std::string& goneID) {
  if (nameID_.empty()) return;
  const auto* record = nameID_ != goneID ? dynamic_cast<const TNetDVR*>(ObjectOfID(nameID_)) : nullptr;
  if (record == nullptr) {
    storedName_.Show(edDevName, std::string());
    nameID_.clear();
    btnModifyName->setEnabled(false);
    return;
  }
  if (edDevName->text() == storedName_.Shown(edDevName)) storedName_.Show(edDevName, record->DeviceName);
}

void TfrmDEVDiscovery::DeviceChangedElsewhere(const TNetDVR* record, int code) {
  if (record == nullptr || DeviceMgr == nullptr) return;
  if (working_) {
    refillDue_ = true;
    return;
  }
  if (code != 1) {
    RefillLayerTree();
    return;
  }
  delete NodeOfID(record->ID);
  SyncNameBox(record->ID);
}

void TfrmDEVDiscovery::EndWork() {
  working_ = false;
  if (!refillDue_) return;
  refillDue_ = false;
  RefillLayerTree();
}

void TfrmDEVDiscovery::RefillWhenGone() {
  // Never under ">>>" or "<<<", which hold nodes of the tree.
  if (!working_ && ShowsGoneRecords()) RefillLayerTree();
}

void TfrmDEVDiscovery::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The main window fills the layer tree before it shows the window.
  PrepareLayerTree();
  SyncNameBox();
  QTreeWidgetItem* first = tvLayer->topLevelItem(0);
  int nodes = 0;
  for (QTreeWidgetItemIterator it(tvLayer); *it && nodes < 2; ++it) ++nodes;
  if (nodes > 1 && first != nullptr && first->childCount() > 0) tvLayer->setCurrentItem(first->child(0));
}

void TfrmDEVDiscovery::closeEvent(QCloseEvent* e) {
  // Nor while ">>>" logs a device in with the search adapter.
  if (Busy || adding_) {
    e->ignore();
    return;
  }
  // The main window reloads its tasks once for everything added or removed
  // since it was last told, however many presses that took.
  if (OnClosed && Changed) OnClosed(this);
  Changed = false;
  CloseSearch();
  lvDVRInfo->clear();
  // The count told the rows of a list that is gone.
  pnTip->setText(QStringLiteral("..."));
  QWidget::closeEvent(e);
}

void TfrmDEVDiscovery::EnableButtons(bool on) {
  for (QPushButton* b : {btnSearch, btnAddToLayer, btnDelete, btnClose}) b->setEnabled(on);
  // "Modify" only while the device whose name the box holds is selected.
  btnModifyName->setEnabled(on && ModifyTarget() != nullptr);
  WaitWithMessages(0);
}

TNetDVR* TfrmDEVDiscovery::ModifyTarget() const {
  TNetDVR* record = NodeDevice(tvLayer->currentItem());
  return record != nullptr && record->ID == nameID_ ? record : nullptr;
}

void TfrmDEVDiscovery::CloseSearch() {
  if (!searchAdapter_) return;
  searchAdapter_->SearchClose();
  searchAdapter_.reset();
}

bool TfrmDEVDiscovery::RowExists(const std::string& uid) const {
  for (int i = 0; i < lvDVRInfo->topLevelItemCount(); ++i)
    if (S(lvDVRInfo->topLevelItem(i)->text(colUID)) == uid) return true;
  return false;
}

void TfrmDEVDiscovery::btnSearchClick() {
  if (Busy) return;
  JoinSearch();
  lvDVRInfo->clear();
  Busy = true;
  EnableButtons(false);
  pnTip->setText(Q(Translate("Search") + "..."));
  CloseSearch();
  searchAdapter_ = MakeSearchAdapter ? MakeSearchAdapter() : nullptr;
  if (!searchAdapter_) {
    ShowSearchResult({});
    return;
  }
  // The search listens for seconds: it runs beside the window, and its
  // answers come back to the window thread.
  TNetDVRBase* adapter = searchAdapter_.get();
  const int timeout = SearchTimeoutMs;
  QPointer<TfrmDEVDiscovery> self(this);
  searchThread_ = std::thread([self, adapter, timeout] {
    std::vector<unsigned char> buffer(kSearchBufferBytes, 0);
    int bytes = kSearchBufferBytes;
    int count = 0;
    try {
      count = adapter->SearchDevices(timeout, buffer.data(), bytes);
    } catch (...) {
      count = 0;
    }
    std::vector<TFoundDevice> found = ReadFoundDevices(buffer.data(), buffer.size(), count);
    QMetaObject::invokeMethod(
        self.data(), [self, found = std::move(found)] {
          if (self) self->ShowSearchResult(found);
        },
        Qt::QueuedConnection);
  });
}

void TfrmDEVDiscovery::ShowSearchResult(const std::vector<TFoundDevice>& found) {
  JoinSearch();
  // The list holds this search's rows only (it was cleared at its start), so
  // the UIDs seen so far tell what RowExists would, without a scan per row.
  std::set<std::string> seen;
  for (int i = 0; i < lvDVRInfo->topLevelItemCount(); ++i) seen.insert(S(lvDVRInfo->topLevelItem(i)->text(colUID)));
  std::vector<std::pair<std::uint32_t, QTreeWidgetItem*>> rows;
  for (const TFoundDevice& d : found) {
    if (!seen.insert(d.UID).second) continue;
    auto* row = new QTreeWidgetItem;
    row->setText(colUID, Q(d.UID));
    row->setText(colIP, Q(d.IP));
    row->setText(colPort, QString::number(d.Port));
    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(searchAdapter_.get())));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, Qt::Unchecked);
    rows.emplace_back(IPToInt(d.IP, true), row);
  }
  const int added = static_cast<int>(rows.size());
  // By address, then numbered in that order.
  while (lvDVRInfo->topLevelItemCount() > 0) {
    QTreeWidgetItem* row = lvDVRInfo->takeTopLevelItem(0);
    rows.emplace_back(IPToInt(S(row->text(colIP)), true), row);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<QTreeWidgetItem*> items;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    rows[i].second->setText(colNumber, QString::number(i + 1));
    items.append(rows[i].second);
  }
  lvDVRInfo->addTopLevelItems(items);
  // A UID shows whole (a P2P camera's has 20 characters and more); the
  // column keeps its width for short ones.
  lvDVRInfo->resizeColumnToContents(colUID);
  lvDVRInfo->setColumnWidth(colUID, std::max(lvDVRInfo->columnWidth(colUID), kUIDColumnWidth));
  if (!items.isEmpty()) lvDVRInfo->setCurrentItem(items.front());
  pnTip->setText(Q(compat::ReplaceAll(Translate("Count") + ": %d", "%d", std::to_string(added))));
  Busy = false;
  EnableButtons(true);
}

void TfrmDEVDiscovery::lvDVRInfoDblClick() {
  QTreeWidgetItem* row = lvDVRInfo->currentItem();
  if (row == nullptr || row->text(colUID).isEmpty() || !row->data(0, Qt::UserRole).isValid()) return;
  const QUrl url = DeviceWebPage(S(row->text(colIP)));
  if (url.isEmpty() || !OpenUrl) return;
  OpenUrl(url);
}

void TfrmDEVDiscovery::SelectAll(bool on) {
  for (int i = 0; i < lvDVRInfo->topLevelItemCount(); ++i)
    lvDVRInfo->topLevelItem(i)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}

QTreeWidgetItem* TfrmDEVDiscovery::MainNodeOf(const void* object) const {
  if (MainTree == nullptr || object == nullptr) return nullptr;
  for (QTreeWidgetItemIterator it(MainTree); *it; ++it)
    if (TreeNodeObject(*it) == object && !(*it)->data(0, TREE_ROLE_CHANNEL).isValid()) return *it;
  return nullptr;
}

TNetDVR* TfrmDEVDiscovery::AddFoundDevice(const std::string& layerID, const TFoundDevice& row) {
  TNetDVRBase* adapter = searchAdapter_.get();
  const int code = adapter != nullptr ? adapter->TypeCode.load() : HikTypeCode;
  const std::string user = "admin";
  const std::string password = code == P2PTypeCode
                                   ? ReadParamStr(kSearchP2PPasswordParam, kDefaultSearchP2PPassword)
                                   : ReadParamStr(kSearchHikPasswordParam, kDefaultSearchHikPassword);
  const auto port = static_cast<std::uint16_t>(row.Port);
  bool online = false;
  std::vector<std::string> names;
  if (adapter != nullptr) {
    // The login waits on the device: the window keeps painting behind the
    // busy window, and a device that does not answer costs its time-out only.
    TExecThread::RunAndWait([&] {
      if (adapter->Active) adapter->SetActive(false);
      online = adapter->Login(row.UID, user, port, password);
      if (online)
        for (int i = 0; i < adapter->ChannelCount; ++i) {
          TDVRChannel* channel = adapter->GetChannel(i);
          names.push_back(channel != nullptr ? channel->Name.Get() : std::string());
        }
      adapter->Logout();
    });
  }
  // Meanwhile the operator may have deleted the layer in another window:
  // the record is made once the device answered, in the layer as it is now.
  auto* layer = dynamic_cast<TLayer*>(ObjectOfID(layerID));
  if (layer == nullptr) return nullptr;
  TNetDVR* record = layer->AddDevice();
  record->DeviceName = row.UID;
  record->Host = row.UID;
  record->Port = port;
  record->ChannelCount = 1;
  record->AlarmIn = 0;
  record->CameraBase = static_cast<std::uint16_t>(DeviceMgr->AllocCameraBase(1, nullptr));
  // The family that found it, as vendor and as the type that picks the
  // adapter it is logged in with.
  record->Vendor = static_cast<std::uint8_t>(code);
  record->DVRType = record->Vendor;
  record->User = user;
  record->Password = password;
  record->UseAlias = false;
  record->WebPort = 80;
  if (online && !names.empty()) {
    record->ChannelCount = static_cast<int>(names.size());
    record->CameraNames = names;
  }
  return record;
}

void TfrmDEVDiscovery::ShowAddedDevice(TLayer* layer, QTreeWidgetItem* layerNode, TNetDVR* record) {
  // The nodes keep the record's ID and take their check boxes as they come.
  if (layerNode != nullptr) AddDeviceNodes(DeviceMgr, layerNode, record);
  tvLayer->expandAll();
  if (QTreeWidgetItem* mainLayer = MainNodeOf(layer)) AddDeviceNode(mainLayer, record);
  record->ViewMask = -1;
  if (OnDeviceChange) OnDeviceChange(this, record, 0);
}

bool TfrmDEVDiscovery::SaveDevices(QWidget* near, const TDeviceFile::TOmit& omit) {
  return DeviceMgr->DeviceFile()->SaveOrReport(
      std::string(), [near](const std::string& text) { ShowBalloonBelow(text, near, 5000); }, nullptr, omit);
}

void TfrmDEVDiscovery::btnAddToLayerClick() {
  RefillWhenGone();
  TLayer* layer = NodeLayer(tvLayer->currentItem());
  if (layer == nullptr || DeviceMgr == nullptr) {
    ShowBalloonBelow(Translate("Please Select a Layer!"), tvLayer, 5000);
    return;
  }
  const std::string layerID = layer->ID;
  ShowWaitForm(true, this, 1, 0);
  SetWaitText("", Translate("Being processed, please wait"));
  EnableButtons(false);
  adding_ = working_ = true;
  // Each login lets other windows work: the new records are known by their
  // IDs, and looked up again once the devices answered.
  std::vector<std::string> added;
  for (int i = 0; i < lvDVRInfo->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvDVRInfo->topLevelItem(i);
    if (row->checkState(0) != Qt::Checked) continue;
    TFoundDevice found{S(row->text(colUID)), S(row->text(colIP)), row->text(colPort).toInt()};
    if (DeviceMgr->FindDevice(found.UID, 0) != nullptr) continue;
    TNetDVR* record = AddFoundDevice(layerID, found);
    if (record == nullptr) break;  // the layer is gone
    added.push_back(record->ID);
  }
  adding_ = false;
  EnableButtons(true);
  ShowWaitForm(false, nullptr, 0, 0);
  const auto live = [this, &added] {
    std::vector<TNetDVR*> records;
    for (const std::string& id : added)
      if (auto* record = dynamic_cast<TNetDVR*>(ObjectOfID(id))) records.push_back(record);
    return records;
  };
  std::vector<TNetDVR*> records = live();
  // Devices the file does not hold are not shown nor connected.
  if (!records.empty() && !SaveDevices(tvLayer)) {
    for (TNetDVR* record : live())
      if (TLayer* owner = LayerHolding(record)) owner->DeleteDevice(record);
    records.clear();
  }
  std::vector<std::string> saved;
  for (const TNetDVR* record : records) saved.push_back(record->ID);
  // Each one told waits for its device's log-in, which lets other windows
  // work: the layer, its node and the next record are looked up again.
  for (const std::string& id : saved) {
    layer = dynamic_cast<TLayer*>(ObjectOfID(layerID));
    auto* record = dynamic_cast<TNetDVR*>(ObjectOfID(id));
    if (layer == nullptr || record == nullptr) continue;
    ShowAddedDevice(layer, NodeOfID(layerID), record);
    Changed = true;
  }
  EndWork();
}

void TfrmDEVDiscovery::btnDeleteClick() {
  if (tvLayer->currentItem() == nullptr || DeviceMgr == nullptr) return;
  RefillWhenGone();
  ShowWaitForm(true, this, 1, 0);
  SetWaitText("", Translate("Being processed, please wait"));
  EnableButtons(false);
  working_ = true;
  // The ticked devices, known by their IDs: telling the main window lets
  // other windows work.
  std::vector<std::string> ids;
  for (QTreeWidgetItemIterator it(tvLayer); *it; ++it)
    if ((*it)->checkState(0) == Qt::Checked)
      if (const TNetDVR* record = NodeDevice(*it)) ids.push_back(record->ID);
  const auto device = [this](const std::string& id) { return dynamic_cast<TNetDVR*>(ObjectOfID(id)); };
  // The file is written without them first: a removal it does not hold is
  // not made.
  const auto doomed = [&ids](const TDeviceObject* o) {
    return dynamic_cast<const TNetDVR*>(o) != nullptr && std::find(ids.begin(), ids.end(), o->ID) != ids.end();
  };
  if (!ids.empty() && !SaveDevices(tvLayer, doomed)) {
    EnableButtons(true);
    ShowWaitForm(false, nullptr, 0, 0);
    EndWork();
    return;
  }
  // Everyone is told before the lock is taken, so that a listener that
  // closes the device's streams never waits on the connection threads.
  for (const std::string& id : ids)
    if (TNetDVR* record = device(id); record != nullptr && OnDeviceChange) OnDeviceChange(this, record, 1);
  std::vector<QTreeWidgetItem*> mainNodes;
  DeviceMgr->SetUpdating(true);
  DeviceMgr->Lock(true);
  for (const std::string& id : ids)
    if (TNetDVR* record = device(id)) {
      // The main tree's node is found while its record still lives.
      mainNodes.push_back(MainNodeOf(record));
      if (TLayer* owner = LayerHolding(record)) owner->DeleteDevice(record);
    }
  DeviceMgr->Lock(false);
  DeviceMgr->SetUpdating(false);
  // No node shows them any more before other windows work again.
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) delete NodeOfID(*id);
  for (auto node = mainNodes.rbegin(); node != mainNodes.rend(); ++node) delete *node;
  EnableButtons(true);
  if (!ids.empty()) {
    // Written again once they are gone: a save made while the main window
    // let them go (a quality one of them reported) still listed them.
    SaveDevices(tvLayer);
    Changed = true;
  }
  EndWork();
  ShowWaitForm(false, nullptr, 0, 0);
}

void TfrmDEVDiscovery::tvLayerClick() {
  btnModifyName->setEnabled(false);
  nameID_.clear();
  const TNetDVR* record = NodeDevice(tvLayer->currentItem());
  if (record == nullptr) {
    // A device another window deleted: the tree shows the device tree again,
    // once the click is done with its node.
    if (ShowsGoneRecords()) QTimer::singleShot(0, this, [this] { RefillWhenGone(); });
    return;
  }
  storedName_.Show(edDevName, record->DeviceName);
  nameID_ = record->ID;
  btnModifyName->setEnabled(true);
}

void TfrmDEVDiscovery::btnModifyNameClick() {
  RefillWhenGone();
  // The device the name box was filled for, while it is still selected.
  QTreeWidgetItem* node = tvLayer->currentItem();
  TNetDVR* record = ModifyTarget();
  if (record == nullptr || DeviceMgr == nullptr) {
    btnModifyName->setEnabled(false);
    return;
  }
  // A stored name the operator did not edit is kept as it is.
  if (RefuseLongEntry(edDevName, kDevNameLength, storedName_.Shown(edDevName))) return;
  const std::string name = storedName_.Entry(edDevName);
  const std::string id = record->ID, before = record->DeviceName;
  record->DeviceName = name;
  if (!SaveDevices(edDevName)) {
    // Telling it lets other windows work: the record is looked up again.
    if (auto* again = dynamic_cast<TNetDVR*>(ObjectOfID(id))) again->DeviceName = before;
    return;
  }
  // The trees show the name cut, as they show every stored name.
  const QString shown = Q(ShownText(name));
  node->setText(0, shown);
  if (QTreeWidgetItem* main = MainNodeOf(record)) main->setText(0, shown);
}
