#include "core/Device.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <algorithm>
#include <exception>
#include <iterator>
#include <unordered_set>

#include "compat/debuglog.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "compat/xml.h"
#include "core/DataFile.h"
#include "core/Language.h"
#include "core/NetDVRCore.h"
#include "core/ParamStore.h"
#include "core/Utilities.h"

namespace {

std::string DefaultCameraName(int index) { return compat::Format("Camera %.2d", index + 1); }

bool IsBlank(const std::string& s) { return compat::Trim(s).empty(); }

void SetNodeData(QTreeWidgetItem* node, const TDeviceObject* object, int image) {
  if (object != nullptr) node->setData(0, TREE_ROLE_ID, QString::fromStdString(object->ID));
  node->setData(0, TREE_ROLE_OBJECT, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
  node->setData(0, TREE_ROLE_IMAGE, image);
}

QTreeWidgetItem* NewNode(QTreeWidgetItem* parent, const std::string& text, const TDeviceObject* object,
                         int image) {
  auto* node = new QTreeWidgetItem(parent, QStringList{QString::fromStdString(ShownText(text))});
  SetNodeData(node, object, image);
  return node;
}

// "%d" of a translated format replaced by the number; a translation never
// reaches printf, so a stray "%s" in a language file cannot do harm.
std::string FormatNumber(const std::string& format, int n) {
  return compat::ReplaceAll(format, "%d", std::to_string(n));
}

}  // namespace

TDeviceObject* TreeNodeObject(const QTreeWidgetItem* node) {
  if (!node) return nullptr;
  return reinterpret_cast<TDeviceObject*>(node->data(0, TREE_ROLE_OBJECT).value<quintptr>());
}

std::string TreeNodeID(const QTreeWidgetItem* node) {
  return node != nullptr ? node->data(0, TREE_ROLE_ID).toString().toStdString() : std::string();
}

void SetTreeNodeData(QTreeWidgetItem* node, const TDeviceObject* object, int image) {
  if (node) SetNodeData(node, object, image);
}

int TreeNodeImage(const QTreeWidgetItem* node) {
  return node ? node->data(0, TREE_ROLE_IMAGE).toInt() : -1;
}

TNetDVR* TreeNodeDevice(const QTreeWidgetItem* node) {
  if (node == nullptr || TreeNodeImage(node) == TREE_IMAGE_CHANNEL) return nullptr;
  return dynamic_cast<TNetDVR*>(TreeNodeObject(node));
}

namespace {

std::string ChannelNodeText(const TNetDVR& device, int channel) {
  return device.UseAlias ? device.GetCameraAlias(channel) : device.GetChannelName(channel);
}

}  // namespace

std::string TreeNodeText(const QTreeWidgetItem* node) {
  if (!node) return {};
  const TDeviceObject* object = TreeNodeObject(node);
  const int image = TreeNodeImage(node);
  if (object == nullptr || image == TREE_IMAGE_ROOT) return node->text(0).toStdString();
  const auto* device = dynamic_cast<const TNetDVR*>(object);
  if (device == nullptr) return object->Name;
  const QVariant channel = node->data(0, TREE_ROLE_CHANNEL);
  return channel.isValid() ? ChannelNodeText(*device, channel.toInt()) : device->DeviceName;
}

// ---------------------------------------------------------------- TLayer

TLayer::TLayer() { DOT = DOT_LAYER; }

TNetDVR* TLayer::AddDevice() {
  auto device = std::make_unique<TNetDVR>();
  device->DOT = DOT_DEVICE;
  device->ID = NewGuidString();
  TNetDVR* result = device.get();
  Items.push_back(std::move(device));
  return result;
}

void TLayer::DeleteDevice(TNetDVR* device) {
  std::erase_if(Items, [device](const auto& item) { return item.get() == device; });
}

void TLayer::ClearDevices() { Items.clear(); }

TNetDVR* TLayer::GetDevice(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return static_cast<TNetDVR*>(Items[index].get());
}

// ---------------------------------------------------------------- TNetDVR

TNetDVR::TNetDVR() { DOT = DOT_DEVICE; }

std::string TNetDVR::GetCameraAlias(int index) const {
  if (index >= 0 && index < static_cast<int>(CameraAliases.size()) && !IsBlank(CameraAliases[index]))
    return CameraAliases[index];
  return DefaultCameraName(index);
}

std::string TNetDVR::GetChannelName(int index) const {
  if (index < 0 || index >= static_cast<int>(CameraNames.size())) return DefaultCameraName(index);
  std::string name;
  if (!UseAlias)
    name = CameraNames[index];
  else if (index < static_cast<int>(CameraAliases.size()))
    name = CameraAliases[index];
  return IsBlank(name) ? DefaultCameraName(index) : name;
}

// --------------------------------------------------------- TDeviceManager

TDeviceManager::TDeviceManager(const std::string& fileName)
    : CenterLayerName(Translate("Center layer")),
      File(std::make_unique<TDeviceFile>(fileName, this)) {}

TDeviceManager::~TDeviceManager() { ClearLayers(); }

void TDeviceManager::Lock(bool enter) {
  if (enter)
    CS.Enter();
  else
    CS.Leave();
}

TLayer* TDeviceManager::AddLayer(bool master) {
  auto layer = std::make_unique<TLayer>();
  layer->ID = NewGuidString();
  layer->Master = master;
  TLayer* result = layer.get();
  Layers.push_back(std::move(layer));
  if (master) MasterLayer = result;
  return result;
}

std::vector<TLayer*> TDeviceManager::LayersBelow(TLayer* layer) const {
  if (!layer) return {};
  // Every layer below it, at any depth and on every branch; a parent chain
  // that loops back ends once its layers are collected.
  std::vector<TLayer*> below{layer};
  std::unordered_set<std::string> parents{layer->ID};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& l : Layers) {
      if (std::find(below.begin(), below.end(), l.get()) != below.end() || l->PGUID.empty() ||
          !parents.count(l->PGUID))
        continue;
      below.push_back(l.get());
      parents.insert(l->ID);
      grew = true;
    }
  }
  return below;
}

bool TDeviceManager::DeleteLayer(TLayer* layer) {
  if (!layer) return false;
  const std::vector<TLayer*> below = LayersBelow(layer);
  const std::unordered_set<const TLayer*> doomed(below.begin(), below.end());
  const bool found = std::any_of(Layers.begin(), Layers.end(), [layer](const auto& l) { return l.get() == layer; });
  if (doomed.count(MasterLayer)) MasterLayer = nullptr;
  std::erase_if(Layers, [&doomed](const auto& l) { return doomed.count(l.get()) > 0; });
  return found;
}

void TDeviceManager::ClearLayers() {
  MasterLayer = nullptr;
  Layers.clear();
}

TLayer* TDeviceManager::GetLayer(int index) const {
  if (index < 0 || index >= LayerCount()) return nullptr;
  return Layers[index].get();
}

template <typename Pred>
TNetDVR* TDeviceManager::FirstDevice(Pred pred) const {
  for (const auto& layer : Layers)
    for (int i = 0; i < layer->Count(); ++i)
      if (TNetDVR* device = layer->GetDevice(i); pred(*device)) return device;
  return nullptr;
}

void TDeviceManager::GetDeviceList(TDeviceList& list) const {
  list.clear();
  FirstDevice([&list](TNetDVR& d) {
    list.emplace_back(d.DeviceName, &d);
    return false;
  });
}

TNetDVR* TDeviceManager::FindDevice(const std::string& host, int port) const {
  return FirstDevice([&](const TNetDVR& d) { return d.Host == host && (port == 0 || d.Port == port); });
}

TDeviceObject* TDeviceManager::FindObject(const std::string& id) const {
  if (id.empty()) return nullptr;
  for (const auto& layer : Layers)
    if (layer->ID == id) return layer.get();
  return FirstDevice([&id](const TNetDVR& d) { return d.ID == id; });
}

template <class T>
static TRecordRef<T> RefOfKind(const TDeviceManager* manager, const T* record) {
  if (manager == nullptr || record == nullptr) return {};
  return TRecordRef<T>(record->ID,
                       [manager](const std::string& id) { return dynamic_cast<T*>(manager->FindObject(id)); });
}

TRecordRef<TNetDVR> DeviceRef(const TDeviceManager* manager, const TNetDVR* device) {
  return RefOfKind(manager, device);
}

TRecordRef<TLayer> LayerRef(const TDeviceManager* manager, const TLayer* layer) { return RefOfKind(manager, layer); }

QTreeWidgetItem* TreeNodeOf(QTreeWidget* view, const TDeviceObject* record) {
  if (view == nullptr || record == nullptr || record->ID.empty()) return nullptr;
  for (QTreeWidgetItemIterator it(view); *it != nullptr; ++it)
    if (TreeNodeID(*it) == record->ID && TreeNodeObject(*it) == record && TreeNodeImage(*it) != TREE_IMAGE_CHANNEL &&
        !(*it)->data(0, TREE_ROLE_CHANNEL).isValid())
      return *it;
  return nullptr;
}

bool TDeviceManager::HostInUse(const std::string& host, int port, const TNetDVR* except) const {
  return FirstDevice([&](const TNetDVR& d) {
           return &d != except && d.Host == host && (port == 0 || d.Port == port);
         }) != nullptr;
}

TNetDVR* TDeviceManager::FindDeviceByName(const std::string& name, const TNetDVR* except) const {
  return FirstDevice([&](const TNetDVR& d) { return &d != except && d.DeviceName == name; });
}

TNetDVR* TDeviceManager::FindDeviceByChannel(int channel, const TNetDVR* except) const {
  return FirstDevice([&](const TNetDVR& d) {
    return &d != except && d.CameraBase <= channel && channel <= d.CameraBase + d.ChannelCount - 1;
  });
}

int TDeviceManager::ChannelTotal() const {
  int total = 0;
  FirstDevice([&total](const TNetDVR& d) {
    total += d.ChannelCount;
    return false;
  });
  return total;
}

bool TDeviceManager::CanAddChannels(int count) const { return ChannelLimit >= count + ChannelTotal(); }

int TDeviceManager::AllocCameraBase(int count, const TNetDVR* except) const {
  std::vector<const TNetDVR*> devices;
  FirstDevice([&](const TNetDVR& d) {
    if (&d != except) devices.push_back(&d);
    return false;
  });
  std::stable_sort(devices.begin(), devices.end(),
                   [](const TNetDVR* a, const TNetDVR* b) { return a->CameraBase < b->CameraBase; });
  const int end = devices.empty() ? 0 : devices.back()->CameraBase + devices.back()->ChannelCount;
  for (int j = 1; j <= 65535; ++j) {
    bool taken = false;
    for (std::size_t k = 0; k < devices.size() && !taken; ++k) {
      const int first = devices[k]->CameraBase;
      const int after = first + devices[k]->ChannelCount;
      if (j >= first && j < after) {
        taken = true;
      } else if (j >= after && k + 1 < devices.size() && j + count - 1 < devices[k + 1]->CameraBase) {
        return j;
      }
    }
    if (!taken && j >= end) return end < 1 ? 1 : end;
  }
  return end < 1 ? 1 : end;
}

int TDeviceManager::NextDeviceNumber() const {
  const TLayer* layer = GetLayer(0);
  if (!layer) return 1;
  const std::string format = Translate("Camera %d");
  for (int n = 1; n <= layer->Count(); ++n) {
    const std::string name = FormatNumber(format, n);
    bool used = false;
    for (int i = 0; i < layer->Count() && !used; ++i) used = layer->GetDevice(i)->DeviceName == name;
    if (!used) return n;
  }
  return layer->Count() + 1;
}

void TDeviceManager::AddChannelNodes(TNetDVR* device, QTreeWidgetItem* node, QTreeWidget*, int count) {
  const int n = count < 0 ? device->ChannelCount : count;
  for (int i = 0; i < n; ++i) {
    auto* channel = NewNode(node, ChannelNodeText(*device, i), device, TREE_IMAGE_CHANNEL);
    channel->setData(0, TREE_ROLE_CHANNEL, i);
  }
}

bool TDeviceManager::BuildTree(QTreeWidget* view, bool expand) {
  if (!view) return false;
  for (const auto& layer : Layers) layer->TreeNode = nullptr;
  view->clear();
  auto* root = new QTreeWidgetItem(view, QStringList{QString::fromStdString(ShownText(SystemName))});
  SetNodeData(root, nullptr, TREE_IMAGE_ROOT);

  for (const auto& layer : Layers) {
    QTreeWidgetItem* parent = root;
    if (!layer->PGUID.empty()) {
      auto it = std::find_if(Layers.begin(), Layers.end(), [&](const auto& l) { return l->ID == layer->PGUID; });
      // A parent listed after its child has no node yet: the child goes to the top.
      if (it != Layers.end()) parent = (*it)->TreeNode ? (*it)->TreeNode : view->invisibleRootItem();
    }
    layer->TreeNode = NewNode(parent, layer->Name, layer.get(), TREE_IMAGE_LAYER);
  }

  // Only ChannelLimit channels are shown; the records keep their counts.
  int total = 0;
  bool full = false;
  for (auto layer = Layers.begin(); layer != Layers.end() && !full; ++layer) {
    for (int i = 0; i < (*layer)->Count() && !full; ++i) {
      TNetDVR* device = (*layer)->GetDevice(i);
      const int after = total + device->ChannelCount;
      full = after >= ChannelLimit;
      const int shown = full ? ChannelLimit - total : device->ChannelCount;
      // a device without channels is still shown, to be selected, edited or
      // deleted; only the one the limit leaves nothing of is not
      if (!full || shown > 0) {
        auto* node = NewNode((*layer)->TreeNode, device->DeviceName, device, TREE_IMAGE_DEVICE);
        AddChannelNodes(device, node, view, shown);
      }
      total = after;
    }
  }
  if (expand) view->expandAll();
  return true;
}

bool TDeviceManager::BuildCenterTree(QTreeWidget* view, bool expand) {
  if (!view) return false;
  view->clear();
  TLayer* layer = GetLayer(0);
  auto* root = new QTreeWidgetItem(view, QStringList{QString::fromStdString(ShownText(CenterLayerName))});
  SetNodeData(root, layer, TREE_IMAGE_ROOT);
  if (layer) {
    layer->TreeNode = root;
    int total = 0;
    for (int i = 0; i < layer->Count(); ++i) {
      TNetDVR* device = layer->GetDevice(i);
      const int after = total + device->ChannelCount;
      const bool last = after > ChannelLimit;
      if (!last || ChannelLimit - total > 0) NewNode(root, device->DeviceName, device, TREE_IMAGE_DEVICE);
      total = after;
      if (last) break;
    }
  }
  if (expand) view->expandAll();
  return true;
}

// ------------------------------------------------------------ TDeviceFile

namespace {

constexpr const char* kFileComment = "Can not modify the content!";
// Channel numbers are 16-bit; a count beyond them is a damaged file.
constexpr int kMaxChannels = 65535;

int ChannelsToRead(int count) { return std::clamp(count, 0, kMaxChannels); }

void ReadNameList(const pugi::xml_node& list, int count, std::vector<std::string>& names) {
  names.clear();
  for (int i = 1; i <= ChannelsToRead(count); ++i) names.push_back(compat::AttrStr(list, "C" + std::to_string(i)));
}

// The numbers a stored device may hold: counts as a device reports them (in
// a byte), ports and camera numbers in 16 bits. A record beyond them was not
// written by this program (a hand edit, a foreign import) and is left out:
// a channel count of two billion would have channels made without end.
struct TStoredRange {
  const char* Attr;
  int Default;
  int Min;
  int Max;
};
constexpr TStoredRange kDeviceNumbers[] = {
    {"Port", 8000, 0, 65535},     {"CameraBase", 0, 0, 65535}, {"Vendor", 0, 0, 255},
    {"DVRType", 0, 0, 255},       {"LEVEL", 10, 0, 255},       {"AlarmIn", 0, 0, 255},
    {"AlarmOut", 0, 0, 255},      {"ChannelCount", 0, 0, 255}, {"WebPort", 80, 0, 65535},
};

// Whether text is a decimal number, however many digits it has.
bool IsDecimalText(const std::string& text) {
  const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  return text.size() > digits &&
         std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The device's numbers in the order of kDeviceNumbers; an absent attribute,
// or one that is no number, takes its default, as every attribute of the
// file does. False (with the attribute and its text in fault) when one is a
// number outside its range.
bool ReadDeviceNumbers(const pugi::xml_node& node, int (&values)[std::size(kDeviceNumbers)], std::string& fault) {
  for (std::size_t i = 0; i < std::size(kDeviceNumbers); ++i) {
    const TStoredRange& r = kDeviceNumbers[i];
    const std::string text = compat::Trim(compat::AttrStr(node, r.Attr));
    int v = r.Default;
    // too many digits for any int is outside the range too
    if (IsDecimalText(text) && (!compat::TryStrToInt(text, v) || v < r.Min || v > r.Max)) {
      fault = std::string(r.Attr) + "=\"" + text + "\" is out of its range (" + std::to_string(r.Min) + ".." +
              std::to_string(r.Max) + ")";
      return false;
    }
    values[i] = v;
  }
  return true;
}

// Whether an element's "DOT" names that kind of record. Only the other
// kind's number makes a record misplaced: a file of hand or of old may
// leave the attribute out or give an area 0.
bool NamesKind(const pugi::xml_node& element, int dot) {
  return compat::Trim(compat::AttrStr(element, "DOT")) == std::to_string(dot);
}

// False, with what is wrong in fault, for a record outside the ranges.
bool ReadDevice(const pugi::xml_node& node, TNetDVR& d, const std::string& key, std::string& fault) {
  int n[std::size(kDeviceNumbers)];
  if (!ReadDeviceNumbers(node, n, fault)) return false;
  d.Port = static_cast<std::uint16_t>(n[0]);
  d.CameraBase = static_cast<std::uint16_t>(n[1]);
  d.Vendor = static_cast<std::uint8_t>(n[2]);
  d.DVRType = static_cast<std::uint8_t>(n[3]);
  // The type picks the adapter that logs the device in. The LAN search once
  // stored a found device's family as its vendor alone, leaving the type at
  // the Hik one (0, also what a file without the attribute gives): such a
  // camera would never come on line, whatever its password. A device of
  // type 0 is of its vendor's family.
  if (d.DVRType == HikTypeCode) d.DVRType = d.Vendor;
  d.LEVEL = static_cast<std::uint8_t>(n[4]);
  d.AlarmIn = static_cast<std::uint8_t>(n[5]);
  d.AlarmOut = static_cast<std::uint8_t>(n[6]);
  d.ChannelCount = n[7];
  d.WebPort = static_cast<std::uint16_t>(n[8]);
  d.Host = compat::AttrStr(node, "Host");
  d.User = compat::AttrStr(node, "User");
  d.Password = ReadStoredPassword(compat::AttrStr(node, "Pwd"), key);
  d.UseAlias = compat::AttrInt(node, "UseAlias", 0) == 1;
  d.Quality = compat::AttrInt(node, "Quality", 1);
  if (auto names = compat::FindChild(node, "CAMERA")) ReadNameList(names, d.ChannelCount, d.CameraNames);
  if (auto aliases = compat::FindChild(node, "CAMAME")) ReadNameList(aliases, d.ChannelCount, d.CameraAliases);
  return true;
}

// The object's ID as the file keeps it: the element name after its "_".
void WriteDevice(pugi::xml_node node, const TNetDVR& d, const std::string& key) {
  AppendAttr(node, "Name", d.DeviceName);
  AppendAttr(node, "DOT", DOT_DEVICE);
  AppendAttr(node, "DT", FloatToText(d.DT));
  AppendAttr(node, "Host", d.Host);
  AppendAttr(node, "User", d.User);
  AppendAttr(node, "Pwd", StorePassword(d.Password, key));
  AppendAttr(node, "Port", d.Port);
  AppendAttr(node, "CameraBase", d.CameraBase);
  AppendAttr(node, "Vendor", d.Vendor);
  AppendAttr(node, "DVRType", d.DVRType);
  AppendAttr(node, "LEVEL", d.LEVEL);
  AppendAttr(node, "AlarmIn", d.AlarmIn);
  AppendAttr(node, "AlarmOut", d.AlarmOut);
  AppendAttr(node, "ChannelCount", d.ChannelCount);
  AppendAttr(node, "UseAlias", d.UseAlias ? 1 : 0);
  AppendAttr(node, "WebPort", d.WebPort);
  AppendAttr(node, "Quality", d.Quality);
  // A device without camera names (a record read without its "CAMERA", or
  // one the device gave none) is written without them: names made up here
  // would read back as names, and with aliases on, the aliases would then
  // stand for the names in every view.
  pugi::xml_node names = d.CameraNames.empty() ? pugi::xml_node() : node.append_child("CAMERA");
  auto aliases = node.append_child("CAMAME");
  for (int i = 0; i < ChannelsToRead(d.ChannelCount); ++i) {
    const std::string attr = "C" + std::to_string(i + 1);
    if (names) {
      const bool named = i < static_cast<int>(d.CameraNames.size());
      AppendAttr(names, attr.c_str(), named ? d.CameraNames[i] : DefaultCameraName(i));
    }
    AppendAttr(aliases, attr.c_str(), d.GetCameraAlias(i));
  }
}

}  // namespace

TDeviceFile::TDeviceFile(std::string fileName, TDeviceManager* manager)
    : Manager(manager), FileName(std::move(fileName)) {}

bool TDeviceFile::Load() {
  Manager->ClearLayers();
  Skipped.clear();
  bool parsed = true;
  const std::string path = compat::LocalPath(FileName);
  // Without its devices the tree is empty: a damaged file is told at the start.
  pugi::xml_document doc;
  const compat::XmlLoadResult loaded = compat::LoadXmlDataFile(doc, path);
  if (loaded.exists) {
    const std::string key = DesKey();
    parsed = loaded.ok;
    Damaged = !parsed;
    if (auto root = doc.document_element()) {
      Manager->SystemName = compat::AttrStr(root, "NAME");
      // A record left out is not lost: a copy of the file is kept aside
      // before it is written over.
      auto skip = [&](const std::string& name, const std::string& fault) {
        compat::OutputDebugString("[QZM]" + path + ": record \"" + name + "\" skipped, " + fault);
        Skipped.push_back({name, fault});
        Damaged = true;
      };
      for (auto element : root.children()) {
        if (element.type() != pugi::node_element) continue;
        // Only areas stand under the root, and only devices in an area: a
        // record of another kind there (a device with no area, an area
        // among the devices) is never taken for one of this place.
        if (NamesKind(element, DOT_DEVICE)) {
          skip(compat::AttrStr(element, "NAME", "未知"), "a device directly under the root, where only areas stand");
          continue;
        }
        const int deviceCount = compat::AttrInt(element, "DeviceCount", 0);
        TLayer* layer = Manager->AddLayer(compat::AttrInt(element, "Master", 0) == 1);
        layer->Name = compat::AttrStr(element, "NAME");
        layer->ID = IdOfElement(element);
        layer->PGUID = compat::AttrStr(element, "PGUID");
        layer->DT = compat::AttrFloat(element, "DT", 0);
        int read = 0;
        for (auto child : element.children()) {
          if (read >= deviceCount) break;
          if (child.type() != pugi::node_element) continue;
          ++read;
          const std::string name = compat::AttrStr(child, "NAME", "未知");
          if (NamesKind(child, DOT_LAYER)) {
            skip(name, "an area inside the area \"" + layer->Name + "\", where only devices stand");
            continue;
          }
          TNetDVR* device = layer->AddDevice();
          device->DeviceName = name;
          device->ID = IdOfElement(child);
          std::string fault;
          if (!ReadDevice(child, *device, key, fault)) {
            skip(name, fault);
            layer->DeleteDevice(device);
          }
        }
      }
    }
  }
  if (Manager->LayerCount() == 0) Manager->AddLayer(true)->Name = Manager->CenterLayerName;
  return parsed;
}

bool TDeviceFile::SaveOrReport(const std::string& operation, const TSaveReport& tell, const TSaveReport& log,
                               const TOmit& omit) {
  return ReportSave(Save(omit), operation, tell, log);
}

bool TDeviceFile::Save(const TOmit& omit) {
  auto kept = [&omit](const TDeviceObject* object) { return !omit || !omit(object); };
  pugi::xml_document doc;
  auto root = NewDataDocument(doc, kFileComment);
  AppendAttr(root, "Name", Manager->SystemName);
  AppendAttr(root, "Ver", 1);
  const std::string key = DesKey();
  try {
    for (const auto& layer : Manager->Layers) {
      if (!kept(layer.get())) continue;
      std::vector<const TNetDVR*> devices;
      for (int i = 0; i < layer->Count(); ++i)
        if (kept(layer->GetDevice(i))) devices.push_back(layer->GetDevice(i));
      auto element = AddObjectElement(root, layer->ID);
      AppendAttr(element, "Name", layer->Name);
      AppendAttr(element, "DeviceCount", static_cast<long long>(devices.size()));
      AppendAttr(element, "Master", layer->Master ? 1 : 0);
      AppendAttr(element, "PGUID", layer->PGUID);
      AppendAttr(element, "DOT", layer->DOT);
      AppendAttr(element, "DT", FloatToText(layer->DT));
      for (const TNetDVR* device : devices) WriteDevice(AddObjectElement(element, device->ID), *device, key);
    }
  } catch (const std::exception&) {
    return false;  // a password the cipher refuses: keep the file as it was
  }
  const std::string path = compat::LocalPath(FileName);
  if (!ReplaceXmlFile(doc, path, Damaged)) {
    compat::OutputDebugString("[QZM]Save failed: " + path);
    return false;
  }
  // The export is for other programs and never read back: a tree that
  // reached its file counts as saved without it.
  if (!ExportDevInfo(omit)) compat::OutputDebugString("[QZM]Save failed: Data/DevInfo.xml");
  return true;
}

bool TDeviceFile::ExportDevInfo(const TOmit& omit) {
  pugi::xml_document doc;
  auto root = NewDataDocument(doc, kFileComment);
  int k = 0;
  for (const auto& layer : Manager->Layers) {
    if (omit && omit(layer.get())) continue;
    for (int d = 0; d < layer->Count(); ++d) {
      const TNetDVR* device = layer->GetDevice(d);
      if (omit && omit(device)) continue;
      auto element = root.append_child(("DEV" + std::to_string(++k)).c_str());
      AppendAttr(element, "NAME", device->DeviceName);
      AppendAttr(element, "ADDR", device->Host);
      AppendAttr(element, "PORT", device->Port);
      AppendAttr(element, "CHANNELCOUNT", device->ChannelCount);
      AppendAttr(element, "IsDyAddr", 1);
      AppendAttr(element, "IP", "0");
      AppendAttr(element, "VIP", "0");
      for (int i = 0; i < ChannelsToRead(device->ChannelCount); ++i)
        AppendAttr(element.append_child(("I" + std::to_string(i + 1)).c_str()), "Value", device->GetChannelName(i));
    }
  }
  const std::string folder = compat::FindFileNoCase(compat::AppPath(), "Data");
  compat::ForceDirectories(folder);
  return compat::SaveXmlFile(doc, compat::IncludeTrailingSlash(folder) + "DevInfo.xml");
}
