#pragma once
// The configured device tree: layers (areas) nesting under each other,
// devices inside the layers, and the file DevData.xml that keeps them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compat/thread.h"
#include "core/DeviceCore.h"
#include "core/RecordRef.h"
#include "core/Utilities.h"

class QTreeWidget;
class QTreeWidgetItem;
class TNetDVRDirect;
class TNetDVR;
class TDeviceManager;

// Picture indexes of the tree nodes; the main window's image list maps them.
constexpr int TREE_IMAGE_ROOT = 0;
constexpr int TREE_IMAGE_LAYER = 1;
constexpr int TREE_IMAGE_DEVICE = 4;
constexpr int TREE_IMAGE_CHANNEL = 6;
// Item data roles of the tree nodes: the object (TLayer* or TNetDVR*, as
// quintptr), the picture index, and for channel nodes the 0-based channel.
constexpr int TREE_ROLE_OBJECT = 0x0100;  // Qt::UserRole
constexpr int TREE_ROLE_IMAGE = 0x0101;
constexpr int TREE_ROLE_CHANNEL = 0x0102;
// The ID of the node's object, beside it: another window may delete the
// record a node shows, so a window that let others work (a dialog, a wait,
// a confirmation) finds the record again by this ID
// (TDeviceManager::FindObject), never by the address it kept. Qt keeps
// Qt::UserRole + n for its users; the roles above take the first few.
constexpr int TREE_ROLE_ID = 0x0110;

// What a tree node shows, read back from its item data.
TDeviceObject* TreeNodeObject(const QTreeWidgetItem* node);
int TreeNodeImage(const QTreeWidgetItem* node);
// The device a device node shows; none for a channel node, an area, the
// root or a node of no object.
TNetDVR* TreeNodeDevice(const QTreeWidgetItem* node);
// The whole stored text of what a node stands for (a channel's name or
// alias, a device's or a layer's name), of which the node shows at most
// ShownText; a root, or a node of no object, gives its caption.
std::string TreeNodeText(const QTreeWidgetItem* node);
// The ID a node's object had when the node was given it (empty for none).
std::string TreeNodeID(const QTreeWidgetItem* node);
// Gives a node its object, the object's ID and picture, as the trees built
// here have them.
void SetTreeNodeData(QTreeWidgetItem* node, const TDeviceObject* object, int image);

class TLayer : public TDeviceLayer {
 public:
  TLayer();

  TNetDVR* AddDevice();
  void DeleteDevice(TNetDVR* device);
  void ClearDevices();
  TNetDVR* GetDevice(int index) const;

  bool Master = false;
  std::string PGUID;
  QTreeWidgetItem* TreeNode = nullptr;  // set while a tree is built; not owned
};

class TNetDVR : public TDeviceObject {
 public:
  TNetDVR();

  // The alias of a channel, "Camera %.2d" when it has none.
  std::string GetCameraAlias(int index) const;
  // What a channel is called in views: alias or name, "Camera %.2d" when blank.
  std::string GetChannelName(int index) const;

  std::uint8_t AlarmOut = 0;
  std::uint8_t AlarmIn = 0;
  std::uint8_t LEVEL = 0;
  int ChannelCount = 0;
  std::string Host;
  std::string DeviceName;
  std::vector<std::string> CameraNames;
  std::vector<std::string> CameraAliases;
  std::uint16_t Port = 0;
  std::uint16_t CameraBase = 0;
  std::string User;
  std::string Password;
  std::uint8_t DVRType = 0;
  std::uint8_t Vendor = 0;
  bool UseAlias = false;
  std::uint16_t WebPort = 0;
  TNetDVRDirect* Reader = nullptr;  // not owned, not stored
  // Bit i: channel i may be viewed (-1 every channel); set from the user's role, not stored.
  std::int32_t ViewMask = -1;
  int Quality = 1;
};

// Reads and writes the tree as DevData.xml and exports Data/DevInfo.xml.
class TDeviceFile {
 public:
  TDeviceFile(std::string fileName, TDeviceManager* manager);

  // What a save leaves out: the objects of an edit that is only made once
  // the file holds it (a deletion).
  using TOmit = std::function<bool(const TDeviceObject* object)>;

  // False only when the file did not parse; the tree then holds what was
  // read. A device record with a number outside its range, and a record of
  // the wrong kind for its place (a device directly under the root, an area
  // among an area's devices), is left out (traced, and listed in Skipped); a
  // value that is no number takes its default.
  bool Load();
  // Replaces DevData.xml, then the export; false when DevData.xml could not
  // be replaced (it then holds what it held). A file that failed to load,
  // or whose records were left out, is kept aside before it is first
  // written over.
  bool Save(const TOmit& omit = nullptr);
  // Save as an operator's command saves (ReportSave): the caller then leaves
  // the records and what shows them as the file holds them.
  bool SaveOrReport(const std::string& operation, const TSaveReport& tell, const TSaveReport& log,
                    const TOmit& omit = nullptr);
  bool ExportDevInfo(const TOmit& omit = nullptr);

  TDeviceManager* Manager;
  std::string FileName;
  bool Damaged = false;  // the last load met a file that did not parse, or left records out
  // The records the last load left out: the name the record gives and what
  // was wrong ("Port=\"65536\" is out of its range (0..65535)").
  struct TSkippedRecord {
    std::string Name;
    std::string Fault;
  };
  std::vector<TSkippedRecord> Skipped;
};

using TDeviceList = std::vector<std::pair<std::string, TNetDVR*>>;

class TDeviceManager {
 public:
  explicit TDeviceManager(const std::string& fileName);
  ~TDeviceManager();
  TDeviceManager(const TDeviceManager&) = delete;
  TDeviceManager& operator=(const TDeviceManager&) = delete;

  void Lock(bool enter);
  void SetUpdating(bool) {}

  TLayer* AddLayer(bool master);
  // The layer and every layer below it, the layer first.
  std::vector<TLayer*> LayersBelow(TLayer* layer) const;
  // Removes the layer with every layer below it, and their devices.
  bool DeleteLayer(TLayer* layer);
  void ClearLayers();
  TLayer* GetLayer(int index) const;
  int LayerCount() const { return static_cast<int>(Layers.size()); }

  void GetDeviceList(TDeviceList& list) const;
  TNetDVR* FindDevice(const std::string& host, int port) const;
  // The layer or device of that ID, none when no record has it (any more).
  TDeviceObject* FindObject(const std::string& id) const;
  bool HostInUse(const std::string& host, int port, const TNetDVR* except) const;
  TNetDVR* FindDeviceByName(const std::string& name, const TNetDVR* except) const;
  TNetDVR* FindDeviceByChannel(int channel, const TNetDVR* except) const;
  int ChannelTotal() const;
  bool CanAddChannels(int count) const;
  int AllocCameraBase(int count, const TNetDVR* except) const;
  int NextDeviceNumber() const;

  // Views on the GUI thread. The channel limit cuts what is shown only.
  bool BuildTree(QTreeWidget* view, bool expand);
  bool BuildCenterTree(QTreeWidget* view, bool expand);
  // Channel nodes 0..count-1 (count < 0: every channel of the device).
  void AddChannelNodes(TNetDVR* device, QTreeWidgetItem* node, QTreeWidget* view, int count = -1);

  TDeviceFile* DeviceFile() const { return File.get(); }

  std::vector<std::unique_ptr<TLayer>> Layers;
  TLayer* MasterLayer = nullptr;
  std::string SystemName = "Network video surveillance system";
  std::string CenterLayerName;
  std::uint16_t ChannelLimit = 64;

 private:
  template <typename Pred>
  TNetDVR* FirstDevice(Pred pred) const;
  compat::TCriticalSection CS;
  std::unique_ptr<TDeviceFile> File;
};

// A layer or device of the manager held across a wait (see TRecordRef): Get()
// gives the record of that ID while it lives and is of that kind. The
// manager outlives the windows that hold these.
TRecordRef<TNetDVR> DeviceRef(const TDeviceManager* manager, const TNetDVR* device);
TRecordRef<TLayer> LayerRef(const TDeviceManager* manager, const TLayer* layer);
// The node of a view that shows that record (a layer's or a device's node,
// never a channel's), found by the record's ID; none for none.
QTreeWidgetItem* TreeNodeOf(QTreeWidget* view, const TDeviceObject* record);
