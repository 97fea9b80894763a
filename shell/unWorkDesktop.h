#pragma once
// The work desktop: a live layout of the preview grid (split count, the
// windows showing video and a running camera-group tour) saved per name in
// data/Desktop.xml. The main window keeps the logged-in user's layout under
// the user name; the group-tour panel keeps the grid's under "Group". An
// object lives for one load or save.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

class QTreeWidget;
class QTreeWidgetItem;
class TLiveView;
class TPreviewFrame;

// One saved window.
struct TWorkData {
  std::string Host;
  std::uint16_t Port = 0;
  std::uint8_t Channel = 0;  // 0-based
  std::uint8_t WindowIndex = 0;  // 0-based
};

class TWorkDesktop {
 public:
  // live: the grid and the opening of windows; tree: the device tree used to
  // find the saved devices when opening (none: nothing opens).
  TWorkDesktop(TLiveView* live, QTreeWidget* tree);

  // Reads the element of Name; with open set and entries read, opens the
  // saved windows. Answers whether the file held an element for Name.
  bool Load(bool open);
  // Collects the open windows and writes the element of Name, keeping every
  // other element of the file. With TreeUnread, a saved window of a camera
  // the device tree does not hold never opened: it stays as saved while its
  // window is idle and within the split. Answers whether the file was
  // written; a failure is told (TellFailedSave).
  bool Save();

  int Count() const { return static_cast<int>(entries_.size()); }
  std::optional<TWorkData> GetItem(int index) const;
  void AddItem(const std::string& host, std::uint16_t port, std::uint8_t channel, std::uint8_t windowIndex);
  void Clear() { entries_.clear(); }
  // The saved windows' hosts in saved order (for the connection manager).
  std::vector<std::string> Hosts() const;

  void OpenSaved();
  bool OpenWindow(QTreeWidgetItem* node, int channel, int window);

  // The element that holds a name's layout: "I" + name when that is a valid
  // element name the file's encoding can hold, else "I.x" + the name's UTF-8
  // bytes in hex, so that no user name can make the file malformed.
  static std::string ElementName(const std::string& name);
  // data/Desktop.xml beside the program.
  static std::string FilePath();

  std::string Name;
  std::uint8_t SplitCount = 1;
  std::uint8_t FullScreen = 0;  // always written as 0
  bool GroupRunning = false;
  int GroupIndex = 0;
  int TourWindow = -1;  // -1: the tour runs on the whole grid
  // The device file did not read whole (it did not parse, or records were
  // left out): a camera the tree lacks may still be stored, and its saved
  // window is kept. Otherwise a camera the tree lacks was deleted, and its
  // window goes with it: a later device at that address never reopens in it.
  bool TreeUnread = false;

 private:
  void Collect();
  void Read(const pugi::xml_node& element);
  // Adds the windows of element that Save keeps (see there).
  void KeepUnknown(const pugi::xml_node& element);
  // The first device node of the tree, from node 1 in tree order, of that
  // host and port; nullptr when there is none (or no tree).
  QTreeWidgetItem* DeviceNode(const std::string& host, std::uint16_t port) const;

  TLiveView* live_;
  TPreviewFrame* grid_;
  QTreeWidget* tree_;
  std::vector<TWorkData> entries_;
};
