// The data files a user's installation keeps beside the program, read as the
// program reads them, saved, and read again: what the first read found must
// come back unchanged. Input: byte 0 picks the file (0 settings, 1 device
// tree, 2 users, 3 roles; taken modulo 4), the rest is the file's bytes.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "compat/paths.h"
#include "compat/xml.h"
#include "core/Device.h"
#include "core/ParamStore.h"
#include "core/UserRole.h"

namespace {

namespace fs = std::filesystem;

// Ends with a slash, so a file name can be appended to it directly.
std::string g_home;  // the program folder, emptied before every input

// Calls abort rather than assert, so a failed check still stops the run in a build with NDEBUG.
void Check(bool ok) {
  if (!ok) std::abort();
}

// What the first read found against what the read after the save found.
void CheckSame(const std::string& before, const std::string& after) {
  if (before == after) return;
  std::fprintf(stderr, "read first:\n%s\nread after the save:\n%s\n", before.c_str(), after.c_str());
  std::abort();
}

// Names are gathered from a separately parsed copy first, so the loop doesn't walk a document
// while the writes go on. With no root or no Parameter element, pugixml yields an empty attribute
// range and nothing is checked.
void Settings() {
  pugi::xml_document doc;
  compat::LoadXmlFile(doc, SettingsFilePath());
  std::vector<std::string> names;
  for (auto a : doc.document_element().child("Parameter").attributes()) names.push_back(a.name());
  for (const auto& name : names) {
    if (name.empty()) continue;
    const std::string value = ReadParamStr(name, "");
    // The results are dropped: these two calls only run the number and flag conversions on
    // arbitrary text.
    ReadParamInt(name, 0);
    ReadParamBool(name, false);
    // The value is compared only when the write reports success; a refused write ends that name's
    // test without a failure.
    if (WriteParamStr(name, value)) Check(ReadParamStr(name, "") == value);
  }
  DesKey();
}

std::string Dump(const TDeviceManager& m) {
  std::ostringstream out;
  out << m.SystemName << '\n';
  for (const auto& layer : m.Layers) {
    out << "L " << layer->ID << '|' << layer->Name << '|' << layer->PGUID << '|' << layer->Master << '|'
        << layer->DOT << '|' << layer->DT << '\n';
    // The list has no count here: the first null device ends it.
    for (int i = 0; TNetDVR* d = layer->GetDevice(i); ++i) {
      out << " D " << d->ID << '|' << d->Name << '|' << d->DeviceName << '|' << d->Host << '|' << d->Port
          << '|' << d->User << '|' << d->Password << '|' << d->ChannelCount << '|' << d->CameraBase << '|'
          << int(d->Vendor) << '|' << int(d->DVRType) << '|' << int(d->LEVEL) << '|' << int(d->AlarmIn)
          << '|' << int(d->AlarmOut) << '|' << d->UseAlias << '|' << d->WebPort << '|' << d->Quality
          << '|' << d->DOT << '|' << d->DT << '\n';
      // The cap bounds the work when the count is huge: with a ChannelCount of 1000, 256 cameras
      // are listed, while the 1000 itself is still compared through the device's line.
      for (int c = 0; c < d->ChannelCount && c < 256; ++c)
        out << "  C " << d->GetCameraAlias(c) << '|' << d->GetChannelName(c) << '\n';
    }
  }
  return out.str();
}

void DeviceTree(const std::string& path) {
  TDeviceManager first(path);
  // The result is ignored because the input may be no valid tree; whatever the manager then holds
  // is the state the save must preserve.
  first.DeviceFile()->Load();
  const std::string before = Dump(first);
  if (!first.DeviceFile()->Save()) return;
  // A fresh manager, so the second dump can't show values left in the first one's memory.
  TDeviceManager again(path);
  Check(again.DeviceFile()->Load());
  CheckSame(before, Dump(again));
}

std::string Dump(const TUserMgr& m) {
  std::ostringstream out;
  for (const auto& u : m.Users)
    out << u->NAME << '|' << u->PWD << '|' << u->INHERIT << '|' << int(u->CANPWD) << '|' << u->ST << '|'
        << u->ET << '|' << u->LEVEL << '|' << u->NOREPEAT << '|' << u->INNER << '|' << u->Permanent << '\n';
  return out.str();
}

std::string Dump(const TRoleMgr& m) {
  std::ostringstream out;
  for (const auto& r : m.Roles) {
    out << r->ID << '|' << r->NAME << '|' << r->DESC << '|' << int(r->LEVEL) << '|' << r->SUBVIDEO << '|'
        << r->WallTemplet << '|' << int(r->RightCount);
    for (auto mask : r->Masks) out << ' ' << mask;
    out << '\n';
    for (const auto& c : r->CameraRights) out << ' ' << c->HOST << '|' << c->VIEW << '\n';
  }
  return out.str();
}

// Mgr needs Load, Save, Damaged and a Dump overload declared above.
template <class Mgr>
void ReloadList() {
  Mgr first;
  first.Load();
  const std::string before = Dump(first);
  if (!first.Save()) return;
  Mgr again;
  again.Load();
  // Only the second read must be undamaged: the first takes arbitrary bytes, the second what Save
  // wrote.
  Check(!again.Damaged);
  CheckSame(before, Dump(again));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "vistamon-fuzz-data-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so it needs the string's writable buffer.
  if (!mkdtemp(pattern.data())) std::abort();
  g_home = pattern + "/";
  compat::SetAppPath(g_home);
  // atexit takes a plain function, so the lambda captures nothing and reads the global. The
  // error_code overload keeps a failed removal from throwing during exit.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_home, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a selector byte, size - 1 below would wrap around.
  if (size < 1) return 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_home, ec)) fs::remove_all(e.path(), ec);
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A first byte of 6 gives 6 % 4 = 2, the users file; an input of one byte tests an empty file.
  switch (data[0] % 4) {
    case 0:
      if (compat::AtomicWriteFile(SettingsFilePath(), bytes)) Settings();
      break;
    case 1:
      if (compat::AtomicWriteFile(g_home + "DevData.xml", bytes)) DeviceTree(g_home + "DevData.xml");
      break;
    case 2:
      if (compat::AtomicWriteFile(UsersFilePath(), bytes)) ReloadList<TUserMgr>();
      break;
    case 3:
      if (compat::AtomicWriteFile(RolesFilePath(), bytes)) ReloadList<TRoleMgr>();
      break;
  }
  return 0;
}
