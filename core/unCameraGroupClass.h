#pragma once
// Camera groups: named lists of cameras that the group tour switches into the
// preview grid, kept in data\CameraGroup.xml beside the program.
//
// The list has no lock. The tour reads it from its own thread while it runs,
// so whoever changes the list stops a running tour first.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_node;
}

// One camera of a group, identified by host, port and channel.
class TCameraItem {
 public:
  std::uint8_t Channel = 0;  // channel of the device, 0-based
  std::uint8_t Level = 0;    // the device's level when the camera was added
  std::string Host;          // the device's address or UID
  std::uint16_t Port = 0;
  std::string Name;          // the camera's name when it was added
  std::uint16_t GNO = 0;     // global camera number: the device's CameraBase + Channel
};

class TCameraGroup {
 public:
  TCameraGroup() = default;
  TCameraGroup(const TCameraGroup&) = delete;
  TCameraGroup& operator=(const TCameraGroup&) = delete;

  // Appends an empty camera and answers it; the group owns it.
  TCameraItem* AddItem();
  // Frees the camera (nothing when it is not of this group).
  void DeleteItem(TCameraItem* item);
  void Clear();
  int GetCount() const { return static_cast<int>(Items.size()); }
  // The camera at index, nullptr outside 0..GetCount()-1.
  TCameraItem* GetItem(int index) const;
  // True when a camera has exactly this host (case counts), port and channel.
  bool Contains(const std::string& host, int port, int channel) const;
  // Replaces the cameras with the element's children, read by position.
  void LoadItems(const pugi::xml_node& element);

  std::string Name;             // unique in the list, compared exactly
  std::uint8_t Index = 0;       // position of the group's element when loaded
  std::uint8_t Splitter = 0;    // split count of a whole-grid tour (0 reads as 1)
  std::int32_t Interval = 0;    // seconds between two tour steps
  std::int32_t SubStream = 0;   // 0 main stream, 1 sub stream

 private:
  std::vector<std::unique_ptr<TCameraItem>> Items;
};

class TCameraGroupMgr {
 public:
  TCameraGroupMgr() = default;
  TCameraGroupMgr(const TCameraGroupMgr&) = delete;
  TCameraGroupMgr& operator=(const TCameraGroupMgr&) = delete;

  // Appends an empty group and answers it; the list owns it.
  TCameraGroup* AddGroup();
  // Frees the group (nothing when it is not of this list).
  void DeleteGroup(TCameraGroup* group);
  void Clear();
  int GetCount() const { return static_cast<int>(Groups.size()); }
  // The group at index, nullptr outside 0..GetCount()-1.
  TCameraGroup* GetGroup(int index) const;
  // True when a group other than except (may be nullptr) has exactly this name.
  bool NameExists(const std::string& name, const TCameraGroup* except) const;

  // Replaces the list with the file's groups: every group for index -1, only
  // the group element at index otherwise (nothing for an index outside the
  // file). A missing or broken file leaves the list empty, without a word.
  void Load(int index);
  // Writes the whole list to the file, replacing it atomically: a failed
  // write leaves the old file as it was and answers false. A broken file the
  // last load met is kept aside first. Never throws.
  bool Save() const;

  // The file the groups are kept in.
  static std::string FilePath();

 private:
  std::vector<std::unique_ptr<TCameraGroup>> Groups;
  mutable bool damaged_ = false;  // the last load met a file that did not read
};

// The program's group list: made and read from the file by the first
// ProgramCameraGroups() (the group tour's panel asks for it when it is made,
// the device manager page too), and kept to the end of the program. The
// device manager page edits it and saves it after every change.
extern TCameraGroupMgr* CameraGroups;
TCameraGroupMgr* ProgramCameraGroups();
