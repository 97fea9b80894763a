#pragma once
// "On line search": searches the local network for devices (P2P cameras
// through the P2P library when it is there, else devices through the Hik
// library's LAN search), lists what answered, adds the ticked devices to a
// layer of the device tree and removes ticked devices from it. The main
// window creates it once, hands it the device manager, its device tree and
// two callbacks, fills the layer tree and shows it modeless.
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/EntryLength.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QUrl;
class TDeviceManager;
class TDeviceObject;
class TLayer;
class TNetDVR;
class TNetDVRBase;
class TQyLabel;

// One answer of a LAN search as the window lists it.
struct TFoundDevice {
  std::string UID;
  std::string IP;
  int Port = 0;
};

// At most this many answers of one search are read.
constexpr int kMaxFoundDevices = 1000;
constexpr int kLanRecordSize = 200;

// The answers in a search buffer: count records of 200 bytes, but never more
// than the buffer holds nor more than kMaxFoundDevices; every text is read
// within its field, terminated or not.
std::vector<TFoundDevice> ReadFoundDevices(const void* buffer, std::size_t bufferBytes, int count);
// The page of a found device's own web server, for a valid dotted IPv4
// address only (an empty URL otherwise).
QUrl DeviceWebPage(const std::string& ip, int port = 81);

class TfrmDEVDiscovery : public QWidget {
 public:
  using TDeviceChange = std::function<void(TfrmDEVDiscovery* sender, TNetDVR* record, int code)>;

  explicit TfrmDEVDiscovery(QWidget* owner = nullptr);
  ~TfrmDEVDiscovery() override;

  // Set by the main window (none owned).
  TDeviceManager* DeviceMgr = nullptr;
  QTreeWidget* MainTree = nullptr;
  TDeviceChange OnDeviceChange;  // code 0 added, 1 removed
  std::function<void(TfrmDEVDiscovery* sender)> OnClosed;

  // The adapter a search runs on: the P2P adapter when its library starts,
  // else the Hik adapter. Replaceable where no library should be reached.
  static std::function<std::unique_ptr<TNetDVRBase>()> MakeSearchAdapter;
  // Opens a found device's web page (the desktop's browser).
  static std::function<void(const QUrl& url)> OpenUrl;
  // How long one search listens for answers.
  int SearchTimeoutMs = 3000;

  // The layer tree keeps the ID of each node's layer or device, never the
  // record: another window may delete a record at any time. Whoever fills
  // the tree (the main window's build, this window's adds) gives a node its
  // record, which the node turns into the record's ID at once, with a check
  // box. Every use looks the record up again by that ID.
  //
  // Gives every node of the layer tree its ID and check box; run at every
  // show, after the main window filled the tree.
  void PrepareLayerTree();
  // The layer or device a node of the layer tree shows, as the device tree
  // holds it now; none for the root, or when another window deleted it.
  TDeviceObject* NodeObject(const QTreeWidgetItem* node) const;
  // The device of a device node (not of its channel nodes), and the layer of
  // a layer node, as NodeObject finds them.
  TNetDVR* NodeDevice(const QTreeWidgetItem* node) const;
  TLayer* NodeLayer(const QTreeWidgetItem* node) const;
  // Fills the layer tree again from the device tree, keeping the ticks and
  // the selected node of what is still there.
  void RefillLayerTree();
  // Another window added (code 0), removed (1) or changed (2) a device: the
  // layer tree shows the device tree as it is now. A removal is told while
  // the device tree still holds the device: its nodes go at once.
  void DeviceChangedElsewhere(const TNetDVR* record, int code);
  // Handlers.
  void btnSearchClick();
  void lvDVRInfoDblClick();
  void SelectAll(bool on);
  void btnAddToLayerClick();
  void btnDeleteClick();
  void tvLayerClick();
  void btnModifyNameClick();

  bool RowExists(const std::string& uid) const;
  // The most characters of a name "Modify" takes.
  static constexpr int kDevNameLength = 12;
  void EnableButtons(bool on);
  void CloseSearch();
  TNetDVRBase* SearchAdapter() const { return searchAdapter_.get(); }

  // True while a search runs: the window refuses to close.
  bool Busy = false;
  // Set when a device was added or removed since the last close callback.
  bool Changed = false;

  QTreeWidget* lvDVRInfo;
  TQyLabel* jlSelectAll;
  TQyLabel* jlSelectNone;
  QPushButton* btnSearch;
  QLabel* pnTip;
  QTreeWidget* tvLayer;
  QPushButton* btnAddToLayer;
  QPushButton* btnDelete;
  QPushButton* btnClose;
  QLineEdit* edDevName;
  QPushButton* btnModifyName;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // The answers of a finished search, on the window thread.
  void ShowSearchResult(const std::vector<TFoundDevice>& found);
  // A found device's record in the layer of layerID, its counts and names
  // from a log-in; none when that layer went while the device was asked.
  TNetDVR* AddFoundDevice(const std::string& layerID, const TFoundDevice& row);
  // Its nodes in both trees, and the change callback.
  void ShowAddedDevice(TLayer* layer, QTreeWidgetItem* layerNode, TNetDVR* record);
  // Writes the device file (without what omit names); a failed write is
  // told below near, and the caller leaves the tree as the file holds it.
  bool SaveDevices(QWidget* near, const std::function<bool(const TDeviceObject* object)>& omit = nullptr);
  QTreeWidgetItem* MainNodeOf(const void* object) const;
  void JoinSearch();
  // A node of the layer tree was just given its record: keep its ID instead.
  void KeepIDOnly(QTreeWidgetItem* node);
  // The live record of an ID, and the layer holding a device.
  TDeviceObject* ObjectOfID(const std::string& id) const;
  TLayer* LayerHolding(const TNetDVR* device) const;
  // The layer tree's node (not a channel node) of an ID.
  QTreeWidgetItem* NodeOfID(const std::string& id) const;
  // Whether a node of the layer tree shows a record that is gone.
  bool ShowsGoneRecords() const;
  // The device "Modify" renames: the selected one, when the name box was
  // filled for it.
  TNetDVR* ModifyTarget() const;
  void RefillWhenGone();
  // The name box names no device that is gone (or going: goneID), and
  // shows a name changed elsewhere unless the operator edited it.
  void SyncNameBox(const std::string& goneID = std::string());
  // ">>>" or "<<<" is done with the layer tree's nodes: what other windows
  // changed meanwhile shows now.
  void EndWork();

  std::unique_ptr<TNetDVRBase> searchAdapter_;
  std::thread searchThread_;
  bool adding_ = false;  // ">>>" is logging found devices in
  bool working_ = false;  // ">>>" or "<<<" holds nodes of the layer tree
  bool refillDue_ = false;  // another window changed a device meanwhile
  std::string nameID_;    // the device whose name the name box holds
  TStoredEntries storedName_;  // that name as the device file holds it
};
