/*
 * Keeps the camera bindings of the map nodes in an INI file and the names of copied pictures in a
 * list file beside it. Nothing is cached: a call that needs either file takes the store's mutex,
 * reads the file anew and, for a change, writes it back before letting go. The file helpers do not
 * lock, because the mutex is not recursive and their callers already hold it. The program's single
 * store sits behind a second mutex and must be created before it is asked for.
 */
#include "emap/unMapCore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "compat/damagedfile.h"
#include "compat/inifile.h"
#include "compat/paths.h"

namespace {
constexpr const char* kFileName = "MapInfo.ini";
constexpr const char* kPicturesFileName = "MapPictures.lst";

// A plain file name: no folder, nothing a line of the list could not hold.
bool PlainFileName(const std::string& name) {
  // Applied on reading as well as on noting, so a line such as ".." in the list never reaches a
  // caller that joins it to the folder.
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\\r\n") == std::string::npos;
}

struct Keyed {
  int MapNode, MapIndex, NodeType, NodeValue, Port;
  std::string Site;
};

Keyed ReadKeys(const compat::TIniFile& ini, const std::string& section) {
  // The values fill Keyed by position, so their order must match its declaration: five ints in a
  // row would swap without a compile error.
  return {ini.ReadInteger(section, "MapNode", -1), ini.ReadInteger(section, "MapIndex", -1),
          ini.ReadInteger(section, "NodeType", -1), ini.ReadInteger(section, "NodeValue", -1),
          ini.ReadInteger(section, "Port", 0), ini.ReadString(section, "Site", "")};
}

// The file as it is now. One that does not read is told by the editor,
// where the map is asked for (TMapData::Fault), not in the start's list.
compat::TIniFile ReadStore(const std::string& file) {
  compat::TIniFile ini(file);
  if (ini.Refused()) compat::ForgetDamagedFile(file);
  return ini;
}

std::unique_ptr<TMapData> programStore;
std::mutex programStoreLock;
}  // namespace

TMapData::TMapData(std::string folder) : folder_(std::move(folder)) {
  // With an error_code a folder that cannot be made does not throw; the paths are set all the
  // same.
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  file_ = (std::filesystem::path(folder_) / kFileName).string();
  picturesFile_ = (std::filesystem::path(folder_) / kPicturesFileName).string();
}

std::string TMapData::Fault() const {
  std::lock_guard<std::mutex> lk(lock_);
  return ReadStore(file_).Fault();
}

std::string TMapData::SectionName(int nodeId) {
  char name[32];
  // Two digits at least, more when needed: 7 gives MAP07, 123 gives MAP123.
  std::snprintf(name, sizeof name, "MAP%.2d", nodeId);
  return name;
}

bool TMapData::ReadNode(int nodeId, TMapNode& node) const {
  std::lock_guard<std::mutex> lk(lock_);
  const compat::TIniFile ini = ReadStore(file_);
  const auto section = SectionName(nodeId);
  // A node without a section leaves the caller's record untouched.
  if (!ini.SectionExists(section)) return false;
  node.MapId = ini.ReadInteger(section, "MapIndex", -1);
  node.NodeId = ini.ReadInteger(section, "MapNode", -1);
  node.NodeType = ini.ReadInteger(section, "NodeType", 0);
  node.Site = ini.ReadString(section, "Site", "");
  const int port = ini.ReadInteger(section, "Port", 0);
  // An out-of-range port becomes 0 instead of being cut to 16 bits, where 70000 would turn into
  // 4464. AlarmDevice is held to 0..255 the same way.
  node.Port = port >= 0 && port <= 0xFFFF ? static_cast<std::uint16_t>(port) : 0;
  node.NodeValue = ini.ReadInteger(section, "NodeValue", 0);
  const int alarmDevice = ini.ReadInteger(section, "AlarmDevice", 0);
  node.AlarmDevice = alarmDevice >= 0 && alarmDevice <= 0xFF ? static_cast<std::uint8_t>(alarmDevice) : 0;
  node.AlarmHost = ini.ReadString(section, "AlarmHost", "");
  node.AlarmCam = ini.ReadInteger(section, "AlarmCam", -1);
  return true;
}

bool TMapData::WriteNode(const TMapNode& node, std::string* keptAs) {
  std::lock_guard<std::mutex> lk(lock_);
  // The whole file is read first so that the other nodes' sections survive the write; a section
  // already there for this node has its keys overwritten.
  compat::TIniFile ini = ReadStore(file_);
  ini.SetGb18030(true);
  const auto section = SectionName(node.NodeId);
  ini.WriteInteger(section, "MapNode", node.NodeId);
  ini.WriteInteger(section, "MapIndex", node.MapId);
  ini.WriteInteger(section, "NodeType", node.NodeType);
  ini.WriteInteger(section, "NodeValue", node.NodeValue);
  ini.WriteInteger(section, "Port", node.Port);
  ini.WriteString(section, "Site", node.Site);
  ini.WriteInteger(section, "AlarmDevice", node.AlarmDevice);
  ini.WriteString(section, "AlarmHost", node.AlarmHost);
  ini.WriteInteger(section, "AlarmCam", node.AlarmCam);
  const bool written = ini.UpdateFile();
  // (an empty file, kept aside too, was never refused)
  if (keptAs != nullptr) *keptAs = ini.Refused() ? ini.KeptAs() : std::string();
  return written;
}

int TMapData::FindNode(const std::string& site, int nodeType, int nodeValue) const {
  std::lock_guard<std::mutex> lk(lock_);
  const compat::TIniFile ini = ReadStore(file_);
  const auto sections = ini.ReadSections();
  // With the same camera bound in MAP01 and a later MAP05, 5 is returned. The id comes from the
  // section's MapNode key, not from its name.
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    const Keyed k = ReadKeys(ini, *it);
    if (k.NodeType == nodeType && k.NodeValue == nodeValue && k.Site == site) return k.MapNode;
  }
  return -1;
}

bool TMapData::NodeExists(const TMapNode& node) const {
  std::lock_guard<std::mutex> lk(lock_);
  const compat::TIniFile ini = ReadStore(file_);
  const auto sections = ini.ReadSections();
  for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
    const Keyed k = ReadKeys(ini, *it);
    // The node's own id is left out, so a record already stored does not count as its own
    // duplicate. Unlike FindNode, this also compares map and port.
    if (k.MapNode != node.NodeId && k.MapIndex == node.MapId && k.NodeType == node.NodeType &&
        k.NodeValue == node.NodeValue && k.Port == node.Port && k.Site == node.Site)
      return true;
  }
  return false;
}

bool TMapData::DeleteMap(int mapId) {
  std::lock_guard<std::mutex> lk(lock_);
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) return false;
  compat::TIniFile ini = ReadStore(file_);
  // A refused file reads as empty, so there is nothing to erase, and updating it would start a new
  // file in its place.
  if (ini.Refused()) return false;
  // A section without MapIndex reads as -1, so it matches no map id from 0 up.
  for (const auto& section : ini.ReadSections())
    if (ini.ReadInteger(section, "MapIndex", -1) == mapId) ini.EraseSection(section);
  ini.UpdateFile();
  // True means the file was there and readable, even when no section belonged to the map.
  return true;
}

bool TMapData::DeleteNode(int nodeId) {
  std::lock_guard<std::mutex> lk(lock_);
  compat::TIniFile ini = ReadStore(file_);
  if (ini.Refused()) return false;
  const auto section = SectionName(nodeId);
  if (!ini.SectionExists(section)) return false;
  ini.EraseSection(section);
  ini.UpdateFile();
  return true;
}

namespace {
std::vector<std::string> ReadPictureList(const std::string& file) {
  std::string bytes;
  std::vector<std::string> names;
  // A list that cannot be read counts as empty, so no picture is then known as the store's own.
  if (!compat::ReadFile(file, bytes)) return names;
  std::istringstream lines(bytes);
  for (std::string line; std::getline(lines, line);)
    if (PlainFileName(line) && std::find(names.begin(), names.end(), line) == names.end()) names.push_back(line);
  return names;
}

bool WritePictureList(const std::string& file, const std::vector<std::string>& names) {
  std::string bytes;
  for (const auto& n : names) bytes += n + "\n";
  return compat::AtomicWriteFile(file, bytes);
}
}  // namespace

void TMapData::NotePicture(const std::string& name) {
  if (!PlainFileName(name)) return;
  std::lock_guard<std::mutex> lk(lock_);
  auto names = ReadPictureList(picturesFile_);
  if (std::find(names.begin(), names.end(), name) != names.end()) return;
  names.push_back(name);
  WritePictureList(picturesFile_, names);
}

std::vector<std::string> TMapData::Pictures() const {
  std::lock_guard<std::mutex> lk(lock_);
  return ReadPictureList(picturesFile_);
}

void TMapData::ForgetPicture(const std::string& name) {
  std::lock_guard<std::mutex> lk(lock_);
  auto names = ReadPictureList(picturesFile_);
  // std::remove moves the other names forward and returns their new end; when that is still end(),
  // the name was not listed and the file is not rewritten.
  const auto kept = std::remove(names.begin(), names.end(), name);
  if (kept == names.end()) return;
  names.erase(kept, names.end());
  WritePictureList(picturesFile_, names);
}

TMapData* MapData() {
  std::lock_guard<std::mutex> lk(programStoreLock);
  // Null before CreateMapData and after FreeMapData. The lock covers only the fetch, so a caller
  // must not use the pointer once the store is freed.
  return programStore.get();
}

TMapData* CreateMapData(const std::string& folder) {
  std::lock_guard<std::mutex> lk(programStoreLock);
  // Only the first call's folder counts; later ones are ignored until FreeMapData.
  if (!programStore) programStore = std::make_unique<TMapData>(folder);
  return programStore.get();
}

void FreeMapData() {
  std::lock_guard<std::mutex> lk(programStoreLock);
  programStore.reset();
}
