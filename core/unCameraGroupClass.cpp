/*
 * Keeps the program's camera groups in memory and moves them to and from an XML file. A load
 * clears the list, parses the document and rebuilds groups and cameras from element positions; a
 * save builds a fresh document from the list. The list owns its groups and each group its cameras,
 * so pointers handed out end with a delete, clear or load. The outcome of the last load is
 * remembered and passed on to the next save.
 */
#include "core/unCameraGroupClass.h"

#include <algorithm>
#include <exception>
#include <string>

#include <pugixml.hpp>

#include "compat/paths.h"
#include "compat/xml.h"
#include "core/DataFile.h"

TCameraGroupMgr* CameraGroups = nullptr;

TCameraGroupMgr* ProgramCameraGroups() {
  static TCameraGroupMgr list;
  static const bool loaded = [] {
    // Loading comes before the pointer is set, so CameraGroups stays nullptr until the list is
    // filled. The static initializer runs once, even when several threads make the first call
    // together.
    list.Load(-1);
    CameraGroups = &list;
    return true;
  }();
  (void)loaded;
  return CameraGroups;
}

namespace {

// Removes the owned object at p from list; nothing when it is not there.
template <typename T>
void EraseOwned(std::vector<std::unique_ptr<T>>& list, const T* p) {
  // Matches by address, not by content. After the erase p dangles and later entries move down one
  // index.
  auto it = std::find_if(list.begin(), list.end(), [p](const std::unique_ptr<T>& e) { return e.get() == p; });
  if (it != list.end()) list.erase(it);
}

// The element children of node in order; text and comments do not count.
std::vector<pugi::xml_node> ChildElements(const pugi::xml_node& node) {
  // Positions count elements alone: a comment placed before the first group does not shift that
  // group from index 0.
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element) out.push_back(c);
  return out;
}

// An absent INTERVAL reads as 10 and an absent SUBSTREAM as 1, unlike a group fresh from AddGroup,
// where both are 0.
void ReadGroup(TCameraGroup& group, const pugi::xml_node& element, int index) {
  group.Name = compat::AttrStr(element, "NAME");
  group.Splitter = static_cast<std::uint8_t>(compat::AttrInt(element, "SPLITTER", 0));
  group.Interval = compat::AttrInt(element, "INTERVAL", 10);
  group.SubStream = compat::AttrInt(element, "SUBSTREAM", 1);
  group.Index = static_cast<std::uint8_t>(index);
  group.LoadItems(element);
}

// The node is a light handle passed by value; the attribute still lands in the caller's document.
void AddAttr(pugi::xml_node node, const char* name, const std::string& value) {
  node.append_attribute(name).set_value(value.c_str());
}

// Takes the byte-sized fields as numbers too, so a Splitter of 4 is written as the digit 4, not as
// a character code.
void AddAttr(pugi::xml_node node, const char* name, long long value) {
  AddAttr(node, name, std::to_string(value));
}

}  // namespace

TCameraItem* TCameraGroup::AddItem() {
  // Each camera has its own heap object, so earlier pointers stay valid when the vector grows.
  Items.push_back(std::make_unique<TCameraItem>());
  return Items.back().get();
}

void TCameraGroup::DeleteItem(TCameraItem* item) { EraseOwned(Items, item); }

void TCameraGroup::Clear() { Items.clear(); }

TCameraItem* TCameraGroup::GetItem(int index) const {
  return index >= 0 && index < GetCount() ? Items[index].get() : nullptr;
}

bool TCameraGroup::Contains(const std::string& host, int port, int channel) const {
  return std::any_of(Items.begin(), Items.end(), [&](const std::unique_ptr<TCameraItem>& i) {
    return i->Host == host && i->Port == port && i->Channel == channel;
  });
}

void TCameraGroup::LoadItems(const pugi::xml_node& element) {
  Clear();
  for (const pugi::xml_node& child : ChildElements(element)) {
    TCameraItem* item = AddItem();
    item->Name = compat::AttrStr(child, "NAME");
    item->Host = compat::AttrStr(child, "HOST");
    item->Port = static_cast<std::uint16_t>(compat::AttrInt(child, "PORT", 0));
    item->Channel = static_cast<std::uint8_t>(compat::AttrInt(child, "CHANNEL", 0));
    item->Level = static_cast<std::uint8_t>(compat::AttrInt(child, "LEVEL", 0));
    item->GNO = static_cast<std::uint16_t>(compat::AttrInt(child, "GNO", 0));
  }
}

TCameraGroup* TCameraGroupMgr::AddGroup() {
  Groups.push_back(std::make_unique<TCameraGroup>());
  return Groups.back().get();
}

void TCameraGroupMgr::DeleteGroup(TCameraGroup* group) { EraseOwned(Groups, group); }

void TCameraGroupMgr::Clear() { Groups.clear(); }

TCameraGroup* TCameraGroupMgr::GetGroup(int index) const {
  return index >= 0 && index < GetCount() ? Groups[index].get() : nullptr;
}

bool TCameraGroupMgr::NameExists(const std::string& name, const TCameraGroup* except) const {
  return std::any_of(Groups.begin(), Groups.end(), [&](const std::unique_ptr<TCameraGroup>& g) {
    // A group being renamed is passed as except, so keeping its own name is no clash.
    return g.get() != except && g->Name == name;
  });
}

std::string TCameraGroupMgr::FilePath() {
  return compat::IncludeTrailingSlash(compat::FindFileNoCase(compat::AppPath(), "data")) + "CameraGroup.xml";
}

void TCameraGroupMgr::Load(int index) {
  Clear();
  const std::string path = FilePath();
  pugi::xml_document doc;
  const compat::XmlLoadResult loaded = compat::LoadXmlDataFile(doc, path);
  // Stored before the early return, so a failed load still leaves its mark for Save.
  damaged_ = loaded.damaged();
  if (!loaded.ok) return;
  const std::vector<pugi::xml_node> elements = ChildElements(doc.document_element());
  if (index == -1) {
    for (std::size_t i = 0; i < elements.size(); ++i) ReadGroup(*AddGroup(), elements[i], static_cast<int>(i));
  } else if (index >= 0 && static_cast<std::size_t>(index) < elements.size()) {
    // The list then holds one group at position 0, while its Index keeps the file position:
    // Load(2) gives GetGroup(0) with Index 2.
    ReadGroup(*AddGroup(), elements[index], index);
  }
}

bool TCameraGroupMgr::Save() const {
  // The device page saves after every change from its handlers: a full disk
  // or a folder without rights is answered, never thrown into the window.
  try {
    const std::string path = FilePath();
    compat::ForceDirectories(compat::ExtractFilePath(path));
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Root");
    // Writes what the list holds now, so load with -1 before saving, or the other groups drop out
    // of the file. Index is not written: after deleting the first of three groups, the former G1
    // becomes G0.
    for (std::size_t k = 0; k < Groups.size(); ++k) {
      const TCameraGroup& group = *Groups[k];
      pugi::xml_node g = root.append_child(("G" + std::to_string(k)).c_str());
      AddAttr(g, "NAME", group.Name);
      AddAttr(g, "SPLITTER", group.Splitter);
      AddAttr(g, "INTERVAL", group.Interval);
      AddAttr(g, "SUBSTREAM", group.SubStream);
      // Cameras of one group share an element name, I1 under G0 and I2 under G1. LoadItems goes by
      // position and ignores it.
      const std::string itemName = "I" + std::to_string(k + 1);
      for (int i = 0; i < group.GetCount(); ++i) {
        const TCameraItem& item = *group.GetItem(i);
        pugi::xml_node e = g.append_child(itemName.c_str());
        AddAttr(e, "HOST", item.Host);
        AddAttr(e, "PORT", item.Port);
        AddAttr(e, "CHANNEL", item.Channel);
        AddAttr(e, "NAME", item.Name);
        AddAttr(e, "LEVEL", item.Level);
        AddAttr(e, "GNO", item.GNO);
      }
    }
    return ReplaceXmlFile(doc, path, damaged_);
  } catch (const std::exception&) {
    return false;
  }
}
