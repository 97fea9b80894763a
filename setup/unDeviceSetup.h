#pragma once
// The setup hub's page "Device Manager": the device tree of layers, devices
// and channels, edited here and mirrored node for node into the main
// window's tree, and beside it the camera groups.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "compat/wintypes.h"

class QAction;
class QLabel;
class QLineEdit;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCameraGroupPanel;
class TDeviceManager;
class TDeviceObject;
class TfrmAllSetup;
class TfrmDVRDevice;
class TLayer;
class TNetDVR;

class TfrmDeviceSetup : public QWidget {
 public:
  TfrmDeviceSetup(TfrmAllSetup* hub, QWidget* parent = nullptr);
  ~TfrmDeviceSetup() override;
  TfrmDeviceSetup(const TfrmDeviceSetup&) = delete;
  TfrmDeviceSetup& operator=(const TfrmDeviceSetup&) = delete;

  // Set by the hub before FormCreate.
  HWND MainHandle = nullptr;
  QTreeWidget* MainTree = nullptr;
  // (sender, device record, code): 0 added, 1 removed, 2 changed.
  std::function<int(QObject* sender, TNetDVR* record, int kind)> DeviceChanged;

  void FormCreate();
  // Copies the main tree; run at every show.
  void FormShow();
  void actAddLayerExecute();
  void actAddDeviceExecute();
  void actDeleteExecute();
  void actPropertyExecute();
  void actFindExecute();
  void edKeyChange();
  void btnFindNextClick();
  void tvMainDblClick();

  // The add-device dialog's "Add": the record, its nodes in both trees and
  // the callback.
  void OnDeviceAdded(TfrmDVRDevice* dialog);
  void EditDevice(TNetDVR* device, QTreeWidgetItem* node);
  void EditLayer(TLayer* layer, QTreeWidgetItem* node);
  // A device another window added: the page's tree shows the main tree
  // anew unless it shows the device already.
  void DeviceAddedElsewhere(const TNetDVR* record);
  // The search strip's search from the node after the find position.
  bool FindNode(const QString& key);

  // The node of the main tree that mirrors a node of tvMain: for a node of a
  // record the one of the same record (none when the main tree has none),
  // for a node without one (the root) the one at the same position.
  QTreeWidgetItem* MainNodeOf(QTreeWidgetItem* node) const;
  // Position of a node in tree order (-1 for none).
  static int AbsoluteIndex(const QTreeWidgetItem* node);
  static QTreeWidgetItem* NodeAt(QTreeWidget* tree, int index);

  TfrmAllSetup* Hub;
  TDeviceManager* DeviceMgr = nullptr;
  int FindPosition = -1;
  bool DoubleClicked = false;
  TfrmDVRDevice* AddDialog = nullptr;

  QLabel* lbTitle;
  QToolBar* tlbDevice;
  QAction *actAddLayer, *actAddDevice, *actDelete, *actProperty, *actFind;
  QWidget* pnSearch;
  QLineEdit* edKey;
  QToolButton* btnFindNext;
  QTreeWidget* tvMain;
  // The camera-group half.
  QWidget* pnGroup;
  TCameraGroupPanel* GroupPanel;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void WriteOperation(const std::string& text);
  // Tells that the record a dialog was open on went meanwhile (shown: the
  // text of its node), and shows the tree without it.
  void TellGone(const std::string& shown);
  // The open Add Device dialog takes the layer of the node the operator
  // chooses on the page (a layer's, or a device's layer), and drops its
  // layer once that is gone.
  void FollowLayer(QTreeWidgetItem* node);
  void DropGoneLayer();
  // Set while the page itself moves the selection (showing the tree anew,
  // deleting a node): the dialog does not follow that.
  int quiet_ = 0;
  struct TQuiet {
    explicit TQuiet(int& count) : count_(count) { ++count_; }
    ~TQuiet() { --count_; }
    TQuiet(const TQuiet&) = delete;
    TQuiet& operator=(const TQuiet&) = delete;
    int& count_;
  };
  // Writes the device file (without what omit names) and logs the
  // operation; a failed write is told to the operator and logged as
  // failed, and the caller puts the tree back as the file holds it.
  bool SaveDevices(const std::string& operation,
                   const std::function<bool(const TDeviceObject* object)>& omit = nullptr);
  // The same without the operation entry of a success: for a save that
  // completes an operation already logged.
  bool WriteDevices(const std::string& operation,
                    const std::function<bool(const TDeviceObject* object)>& omit = nullptr);
  QTreeWidgetItem* AddNode(QTreeWidgetItem* parent, const std::string& text, const TDeviceObject* object, int image);
  // The page's tree is a copy: another window may delete a device it shows.
  // Whether a node's record still lives (a node without one does), whether
  // any node shows one that is gone, and the tree shown anew from the main
  // tree when one does (true then).
  bool Lives(const QTreeWidgetItem* node) const;
  // The page's node of a live record by its ID, none when it shows none.
  QTreeWidgetItem* NodeOfID(const std::string& id) const;
  // What deleting the record of an ID takes, as the records are now: the
  // device and the layer holding it, or the layer with every layer below
  // it; and the IDs of the devices that go, in the order the page shows
  // them. Nothing is found when the page shows no such record.
  struct TDoomed {
    TNetDVR* Device = nullptr;
    TLayer* Owner = nullptr;
    std::vector<TLayer*> Layers;
    std::vector<std::string> DeviceIDs;
    bool Found() const { return Device != nullptr || !Layers.empty(); }
    bool Holds(const TDeviceObject* object) const;
  };
  TDoomed Doomed(const std::string& id) const;
  bool ShowsGoneRecords() const;
  bool RefreshWhenGone();
  void ShowAnew();
  // Gives a device's node one channel node per channel of the device (no
  // data, the channel's number kept), in place of the children it had.
  void ShowChannels(QTreeWidgetItem* node, const TNetDVR* device);
  // Adds a copy of node (with its children) under the main tree's mirror of
  // parent.
  void MirrorAdd(QTreeWidgetItem* parent, QTreeWidgetItem* node);
  void MirrorText(QTreeWidgetItem* node);
};
