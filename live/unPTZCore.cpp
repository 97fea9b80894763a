/*
 * Holds a camera's cruise tracks as named lists of points and keeps them as attributes in an XML
 * file. TCruiseMgr owns the nodes, each TCruiseNode owns its points and turns them into a string
 * of digits and back, and the ptzfile functions find or create the elements. Host and Channel pick
 * the camera's element, so they must be set before loading or saving. A save reads the file first
 * and rewrites one camera's attributes, which keeps the other cameras of a readable file.
 */
#include "live/unPTZCore.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "compat/paths.h"
#include "compat/xml.h"
#include "core/DataFile.h"

namespace {

constexpr const char* kCruiseComment = "注意，不能自行修改内容！";

// The whole text as a signed decimal number, else def.
int NumberOr(const std::string& text, int def) {
  const char* first = text.data();
  const char* last = first + text.size();
  // std::from_chars does not accept a leading plus, so it is stepped over.
  if (first != last && *first == '+') ++first;
  int value = 0;
  const auto [end, error] = std::from_chars(first, last, value);
  // All characters must be used up: "12a", an empty text and a number too big for int all give
  // def.
  return error == std::errc() && end == last && first != last ? value : def;
}

}  // namespace

// ------------------------------------------------------------------ files

namespace ptzfile {

std::string DataFile(const std::string& name) { return compat::AppPath() + "data/" + name; }

pugi::xml_node LoadRoot(pugi::xml_document& doc, const std::string& path, std::string& fault) {
  const compat::XmlLoadResult r = compat::LoadXmlFile(doc, path);
  fault = r.damaged() ? r.Fault() : std::string();
  // (told by the caller, where the operator asked for the file)
  if (r.damaged()) compat::ForgetRefusedXmlFile(path);
  // Drops whatever a failed load left in doc, so the search below finds no Root and returns a null
  // node.
  if (!r.ok) doc.reset();
  return compat::FindChild(doc, "Root");
}

pugi::xml_node OpenRoot(pugi::xml_document& doc, const std::string& path, const char* comment,
                        std::string& fault) {
  LoadRoot(doc, path, fault);
  pugi::xml_node root = compat::FindChild(doc, "Root");
  if (!root) root = doc.append_child("Root");
  // In a new document Root is the first child, so the comment goes in front of it; a comment
  // already leading the file just has its text set again.
  pugi::xml_node note = doc.first_child();
  if (note.type() != pugi::node_comment) note = doc.insert_child_before(pugi::node_comment, root);
  note.set_value(comment);
  compat::SetAttr(root, "Ver", "1");
  return root;
}

bool Save(const pugi::xml_document& doc, const std::string& path, const std::string& fault, std::string& keptAs) {
  keptAs.clear();
  // A path without a slash gives npos + 1, which is 0, so folder is empty and no directory is
  // made.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  if (!folder.empty() && !compat::DirectoryExists(folder)) compat::ForceDirectories(folder);
  bool damaged = !fault.empty();
  return ReplaceXmlFile(doc, path, damaged, &keptAs);
}

pugi::xml_node CameraNode(pugi::xml_node root, const std::string& deviceElement,
                          const std::string& channelElement, bool create) {
  const std::string device = compat::SafeElementName(deviceElement);
  const std::string channel = compat::SafeElementName(channelElement);
  pugi::xml_node d = compat::FindChild(root, device);
  if (!d) {
    // A lookup adds nothing to the document; the null node tells the caller that the camera has no
    // entry.
    if (!create) return {};
    d = root.append_child(device.c_str());
  }
  pugi::xml_node c = compat::FindChild(d, channel);
  if (!c && create) c = d.append_child(channel.c_str());
  return c;
}

}  // namespace ptzfile

// ------------------------------------------------------------- TCruiseNode

TCruiseNode::TCruiseNode(int index) : Index(index), Name(DefaultName(index)) {}

std::string TCruiseNode::DefaultName(int index) {
  char text[32];
  // Index counts from 0 and the name from 1: index 0 gives "Cruise Track 01".
  std::snprintf(text, sizeof text, "Cruise Track %.2d", index + 1);
  return text;
}

TCruisePoint* TCruiseNode::AddPoint() {
  points_.push_back(std::make_unique<TCruisePoint>());
  // The pointer stays good when the vector grows, as the point is on the heap; removing or
  // clearing the point ends it.
  return points_.back().get();
}

void TCruiseNode::ClearPoints() { points_.clear(); }

void TCruiseNode::RemovePoint(TCruisePoint* point) {
  std::erase_if(points_, [point](const auto& p) { return p.get() == point; });
}

TCruisePoint* TCruiseNode::GetPoint(int index) const {
  return index >= 0 && index < GetCount() ? points_[static_cast<std::size_t>(index)].get() : nullptr;
}

void TCruiseNode::MovePoint(TCruisePoint* point, int newIndex) {
  auto at = std::find_if(points_.begin(), points_.end(), [point](const auto& p) { return p.get() == point; });
  if (at == points_.end()) return;
  std::unique_ptr<TCruisePoint> moved = std::move(*at);
  points_.erase(at);
  // Clamped after the erase, when the list is one shorter: moving A of A B C to 2 gives B C A, and
  // so does moving it to 9.
  newIndex = std::clamp(newIndex, 0, GetCount());
  points_.insert(points_.begin() + newIndex, std::move(moved));
}

TCruisePoint* TCruiseNode::FindPoint(int preset) const {
  for (const auto& p : points_)
    if (p->Preset == preset) return p.get();
  return nullptr;
}

std::string TCruiseNode::GetPointsText() const {
  std::string text;
  char group[32];
  for (const auto& p : points_) {
    // Preset 5 with dwell 10 becomes "005010". SetPointsText cuts at fixed places, so both values
    // must lie within 0 to 999.
    std::snprintf(group, sizeof group, "%.3d%.3d", p->Preset, p->Dwell);
    text += group;
  }
  return text;
}

void TCruiseNode::SetPointsText(const std::string& text) {
  ClearPoints();
  // Reads whole groups of six and ignores a shorter tail: "005010012" gives one point. An
  // unreadable preset becomes 0, an unreadable dwell 3.
  for (std::size_t at = 0; at + 6 <= text.size(); at += 6) {
    TCruisePoint* p = AddPoint();
    p->Preset = NumberOr(text.substr(at, 3), 0);
    p->Dwell = NumberOr(text.substr(at + 3, 3), 3);
  }
}

// -------------------------------------------------------------- TCruiseMgr

TCruiseMgr::TCruiseMgr() : FileName(ptzfile::DataFile("ptzcruise.xml")) {
  for (int i = 0; i < kTracks; ++i) nodes_[static_cast<std::size_t>(i)] = std::make_unique<TCruiseNode>(i);
}

void TCruiseMgr::ClearAll() {
  // Only the points go; the track names stay.
  for (auto& n : nodes_) n->ClearPoints();
}

TCruiseNode* TCruiseMgr::GetNode(int index) const {
  return index >= 0 && index < kTracks ? nodes_[static_cast<std::size_t>(index)].get() : nullptr;
}

std::string TCruiseMgr::HostElement(const std::string& host) { return compat::SafeElementName("H" + host); }

bool TCruiseMgr::LoadFromFile() {
  pugi::xml_document doc;
  const pugi::xml_node root = ptzfile::LoadRoot(doc, FileName, Fault);
  const pugi::xml_node camera = ptzfile::CameraNode(root, "H" + Host, "CH" + std::to_string(Channel), false);
  // A camera without an entry is no failure unless the file was damaged. The nodes keep what they
  // held before.
  if (!camera) return Fault.empty();
  for (int i = 1; i <= kTracks; ++i) {
    TCruiseNode* node = GetNode(i - 1);
    // The attributes count from 1, so P1 and N1 belong to node 0.
    node->SetPointsText(compat::AttrStr(camera, "P" + std::to_string(i)));
    node->Name = compat::AttrStr(camera, "N" + std::to_string(i), TCruiseNode::DefaultName(i - 1));
  }
  return true;
}

bool TCruiseMgr::SaveToFile() {
  pugi::xml_document doc;
  const pugi::xml_node root = ptzfile::OpenRoot(doc, FileName, kCruiseComment, Fault);
  pugi::xml_node camera = ptzfile::CameraNode(root, "H" + Host, "CH" + std::to_string(Channel), true);
  for (int i = 1; i <= kTracks; ++i) {
    const TCruiseNode* node = GetNode(i - 1);
    compat::SetAttr(camera, "P" + std::to_string(i), node->GetPointsText());
    compat::SetAttr(camera, "N" + std::to_string(i), node->Name);
  }
  // Fault was set by OpenRoot above, so it describes the file as just read, not an earlier load.
  return ptzfile::Save(doc, FileName, Fault, KeptAs);
}
