/*
 * Turns the state of the preview grid into one XML element per name and back. Load finds the
 * element, Read fills the public fields and entries_, and OpenSaved matches each entry to a device
 * node and opens it in the grid. Save goes the other way: Collect takes the previewing windows
 * from the grid, KeepUnknown may add saved ones, and the element is rebuilt inside the document.
 * Load and Save both clear entries_ first, because the steps after that only append to it.
 */
#include "shell/unWorkDesktop.h"

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "compat/paths.h"
#include "compat/xml.h"
#include "core/DataFile.h"
#include "core/Device.h"
#include "core/ParamStore.h"
#include "core/Utilities.h"
#include "core/unDVRDataCore.h"
#include "live/LiveView.h"
#include "live/PreviewFrame.h"

namespace {

constexpr const char* kHex = "0123456789ABCDEF";

}  // namespace

// Without live there is no grid either, so OpenSaved and Collect return at once.
TWorkDesktop::TWorkDesktop(TLiveView* live, QTreeWidget* tree)
    : live_(live), grid_(live != nullptr ? live->Grid : nullptr), tree_(tree) {}

// A name that fails the check, such as "a b" with its space, becomes "I.x612062": two hex digits
// for each byte.
std::string TWorkDesktop::ElementName(const std::string& name) {
  const std::string plain = "I" + name;
  if (compat::SafeElementName(plain) == plain) return plain;
  std::string encoded = "I.x";
  // The bytes are taken as unsigned, so one above 0x7F still gives an index of 0 to 15 into kHex;
  // a negative char would index before the table.
  for (unsigned char c : name) {
    encoded += kHex[c >> 4];
    encoded += kHex[c & 15];
  }
  return encoded;
}

std::string TWorkDesktop::FilePath() {
  return compat::IncludeTrailingSlash(compat::FindFileNoCase(compat::AppPath(), "data")) + "Desktop.xml";
}

std::optional<TWorkData> TWorkDesktop::GetItem(int index) const {
  if (index < 0 || index >= Count()) return std::nullopt;
  return entries_[static_cast<std::size_t>(index)];
}

void TWorkDesktop::AddItem(const std::string& host, std::uint16_t port, std::uint8_t channel,
                           std::uint8_t windowIndex) {
  entries_.push_back({host, port, channel, windowIndex});
}

std::vector<std::string> TWorkDesktop::Hosts() const {
  std::vector<std::string> hosts;
  for (const TWorkData& e : entries_) hosts.push_back(e.Host);
  return hosts;
}

namespace {

// The saved windows of an element: its children by position, whatever
// their names.
std::vector<TWorkData> ReadWindows(const pugi::xml_node& element) {
  std::vector<TWorkData> windows;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    // Comments and text between the elements are nodes too and would otherwise become windows with
    // an empty host.
    if (child.type() != pugi::node_element) continue;
    windows.push_back({compat::AttrStr(child, "HOST"), static_cast<std::uint16_t>(compat::AttrInt(child, "PORT", 0)),
                       static_cast<std::uint8_t>(compat::AttrInt(child, "CHANNEL", 0)),
                       static_cast<std::uint8_t>(compat::AttrInt(child, "PREVIEW", 0))});
  }
  return windows;
}

}  // namespace

// A missing attribute falls back to a plain layout: no tour, split 1, no full screen. TourWindow
// falls back to -1 because 0 is a real window.
void TWorkDesktop::Read(const pugi::xml_node& element) {
  GroupRunning = compat::AttrInt(element, "GROUP", 0) > 0;
  GroupIndex = compat::AttrInt(element, "GId", 0);
  TourWindow = compat::AttrInt(element, "GPreview", -1);
  SplitCount = static_cast<std::uint8_t>(compat::AttrInt(element, "SPLITTER", 1));
  FullScreen = compat::AttrInt(element, "FULLSCREEN", 0) == 1 ? 1 : 0;
  for (TWorkData& w : ReadWindows(element)) entries_.push_back(std::move(w));
}

QTreeWidgetItem* TWorkDesktop::DeviceNode(const std::string& host, std::uint16_t port) const {
  if (tree_ == nullptr) return nullptr;
  QTreeWidgetItemIterator it(tree_);
  // On an empty tree the iterator is null from the start and must not be advanced.
  if (*it != nullptr) ++it;  // from node 1: node 0 is the root
  for (; *it != nullptr; ++it) {
    const TNetDVR* device = TLiveView::DeviceOfNode(*it);
    if (device != nullptr && device->Host == host && device->Port == port) return *it;
  }
  return nullptr;
}

// Needs Collect to have run: entries_ must already hold the live windows and SplitCount the grid's
// present split.
void TWorkDesktop::KeepUnknown(const pugi::xml_node& element) {
  for (TWorkData& w : ReadWindows(element)) {
    // A window in use now wins over the saved one. Entries added by this loop count as well, so of
    // two saved windows with the same index only the first stays.
    const bool taken = std::any_of(entries_.begin(), entries_.end(),
                                   [&w](const TWorkData& e) { return e.WindowIndex == w.WindowIndex; });
    if (!taken && w.WindowIndex < SplitCount && DeviceNode(w.Host, w.Port) == nullptr) entries_.push_back(std::move(w));
  }
  // Kept windows were appended behind the live ones; sorting puts them back in window order, for
  // example live 0 and 2 with kept 1 become 0, 1, 2.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TWorkData& a, const TWorkData& b) { return a.WindowIndex < b.WindowIndex; });
}

// When the element is missing, entries_ is left empty but the split, tour and full-screen fields
// keep their former values.
bool TWorkDesktop::Load(bool open) {
  Clear();
  const std::string path = FilePath();
  pugi::xml_document doc;
  // A parse error leaves what was read; a file that does not read whole (a
  // folder in its place too) is told at the start.
  compat::LoadXmlDataFile(doc, path);
  const pugi::xml_node element = doc.child("Root").child(ElementName(Name).c_str());
  if (!element) return false;
  Read(element);
  if (open && !entries_.empty()) OpenSaved();
  return true;
}

// The threshold and the split are set before the first window opens. Entries whose device is not
// in the tree are passed over without a message.
void TWorkDesktop::OpenSaved() {
  if (live_ == nullptr || grid_ == nullptr) return;
  live_->SubStreamThreshold = ReadParamInt("SpeedSplitter", 64);
  grid_->SetSplitter(SplitCount);
  for (const TWorkData& e : entries_) {
    // An index must fit both the grid and the saved split: with SplitCount 4, a saved window 4 is
    // skipped and 3 is still opened.
    if (e.WindowIndex >= grid_->ChannelCount() || e.WindowIndex >= SplitCount) continue;
    if (QTreeWidgetItem* node = DeviceNode(e.Host, e.Port)) OpenWindow(node, e.Channel, e.WindowIndex);
  }
}

// True only when the live view reports the window opened and the device also has a reader.
bool TWorkDesktop::OpenWindow(QTreeWidgetItem* node, int channel, int window) {
  TNetDVR* device = TLiveView::DeviceOfNode(node);
  if (device == nullptr || live_ == nullptr) return false;
  return live_->OpenDeviceVideo(device, window, channel) == TLiveView::kOpened && device->Reader != nullptr;
}

// Host, port and channel come from the reader that feeds the window, not from the tree. Windows
// that are not previewing leave a gap in the indexes, which is why each entry carries its own.
void TWorkDesktop::Collect() {
  if (grid_ == nullptr) return;
  for (int i = 0; i < grid_->ChannelCount(); ++i) {
    TChannel* window = grid_->GetChannel(i);
    const TNetDVRDirect* reader = TLiveView::ReaderOf(window);
    if (window == nullptr || !window->Previewing() || reader == nullptr) continue;
    AddItem(reader->Host, reader->Port, reader->Channel, static_cast<std::uint8_t>(i));
  }
  SplitCount = static_cast<std::uint8_t>(grid_->Splitter());
}

// Entries added by AddItem beforehand are dropped here; the tour fields are written as the caller
// set them.
bool TWorkDesktop::Save() {
  Clear();
  Collect();
  const std::string path = FilePath();
  pugi::xml_document doc;
  // The other names' layouts of a file that does not read are lost to this
  // save: the file is kept aside before it is written over.
  bool damaged = compat::LoadXmlFile(doc, path).damaged();
  // What was parsed of a damaged file is thrown away, so the new file starts from an empty Root.
  if (damaged) doc.reset();
  pugi::xml_node root = doc.child("Root");
  if (!root) root = doc.append_child("Root");

  const std::string name = ElementName(Name);
  pugi::xml_node old = root.child(name.c_str());
  // The old element has to be read before it is removed below.
  if (old && TreeUnread) KeepUnknown(old);
  // The new element goes in front of the old one, which serves as the anchor and is removed
  // afterwards, so the layout keeps its place among the other names.
  pugi::xml_node element = old ? root.insert_child_before(name.c_str(), old) : root.append_child(name.c_str());
  if (old) root.remove_child(old);
  element.append_attribute("SPLITTER") = SplitCount;
  element.append_attribute("FULLSCREEN") = 0;
  // Without a tour these attributes are left out, and Read's defaults then give GroupRunning false
  // and TourWindow -1.
  if (GroupRunning) {
    element.append_attribute("GROUP") = 1;
    element.append_attribute("GId") = GroupIndex;
    element.append_attribute("GPreview") = TourWindow;
  }
  // A tour on the whole grid (TourWindow -1) stores no windows; a tour in a single window, say 2,
  // stores the list as well.
  if (!GroupRunning || TourWindow >= 0) {
    int position = 0;
    for (const TWorkData& e : entries_) {
      pugi::xml_node child = element.append_child(("I" + std::to_string(++position)).c_str());
      child.append_attribute("HOST") = e.Host.c_str();
      child.append_attribute("PORT") = e.Port;
      child.append_attribute("CHANNEL") = e.Channel;
      child.append_attribute("PREVIEW") = e.WindowIndex;
    }
  }
  // The data folder may not exist yet, and the file could not be written without it.
  compat::ForceDirectories(compat::ExtractFilePath(path));
  std::string why;
  return TellFailedSave(path, ReplaceXmlFile(doc, path, damaged, nullptr, &why), why);
}
