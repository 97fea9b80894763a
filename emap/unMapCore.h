#pragma once
// Which camera each e-map node stands for: one MapInfo.ini section per node
// ("MAP%.2d" of the node id) beside the map file. The map file itself keeps
// only pictures, positions and captions.
//
// A file that is there but does not read (a folder in its place, not text,
// too large) reads as holding no node; the first node written keeps it aside
// (compat::KeepDamagedFile) before a new file takes its place, and writes
// nothing when it cannot be kept. Fault says why it does not read.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct TMapNode {
  int NodeId = -1;
  int MapId = -1;
  int NodeType = 0;    // 1 = a camera channel
  int NodeValue = 0;   // channel index within the device, 0-based
  std::uint16_t Port = 0;
  std::string Site;    // the device's host (address, name or UID)
  std::uint8_t AlarmDevice = 0;
  std::string AlarmHost;
  int AlarmCam = -1;
};

class TMapData {
 public:
  // Creates the folder when it is missing.
  explicit TMapData(std::string folder);

  bool ReadNode(int nodeId, TMapNode& node) const;
  // keptAs: where a file that did not read was kept aside ("" when none).
  bool WriteNode(const TMapNode& node, std::string* keptAs = nullptr);
  // The node bound to site/type/value, searching from the last section; the
  // port is not compared. -1 when none.
  int FindNode(const std::string& site, int nodeType, int nodeValue) const;
  // True when another node binds the same camera on the same map.
  bool NodeExists(const TMapNode& node) const;
  bool DeleteMap(int mapId);
  bool DeleteNode(int nodeId);
  // Why the file does not read, looked at now ("" when it reads or is not
  // there).
  std::string Fault() const;

  // The pictures this store copied into its folder (a map's background
  // taken from elsewhere), kept in MapPictures.lst beside MapInfo.ini: the
  // only pictures it may ever delete again.
  void NotePicture(const std::string& name);
  std::vector<std::string> Pictures() const;
  void ForgetPicture(const std::string& name);

  const std::string& Folder() const { return folder_; }
  const std::string& FilePath() const { return file_; }

  static std::string SectionName(int nodeId);

 private:
  std::string folder_;
  std::string file_;
  std::string picturesFile_;
  mutable std::mutex lock_;
};

// The program's one store, made by the first e-map editor.
TMapData* MapData();
TMapData* CreateMapData(const std::string& folder);  // returns the existing one when there is one
void FreeMapData();                                  // tests and shutdown
