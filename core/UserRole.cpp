/*
 * Keeps the roles and user accounts in memory and moves them to and from two XML files. TRoleMgr
 * and TUserMgr own their entries through unique_ptr and hand out plain pointers, which stay valid
 * while the list grows but end when the entry is destroyed. A user names its role by ID in
 * INHERIT, and the Role pointer is not filled in by the loading here. Loading appends to the list
 * and records in Damaged whether the file parsed, and saving builds a whole new document before
 * the file is replaced.
 */
#include "core/UserRole.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "compat/datetime.h"
#include "compat/encoding.h"
#include "compat/paths.h"
#include "compat/strutil.h"
#include "compat/xml.h"
#include "core/DataFile.h"
#include "core/ParamStore.h"
#include "core/Utilities.h"

namespace {

constexpr std::uint32_t kAllBits = 0xFFFFFFFFu;
constexpr const char* kFileComment = "注意，不能自行修改内容！";

// A decimal number cut to its low 32 bits, as the files were written by a
// program that kept the masks in unsigned 32-bit fields.
std::uint32_t ReadMask(const pugi::xml_node& node, const char* name, std::uint32_t def) {
  const auto attr = compat::FindAttr(node, name);
  if (!attr) return def;
  const std::string text = compat::Trim(attr.value());
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // Empty text needs its own test, because strtoll leaves end on the terminator there too. A
  // present but malformed or overflowing value gives 0, not def, which stands only for a missing
  // attribute. "-1" becomes all 32 bits and "4294967297" becomes 1.
  if (text.empty() || *end != '\0' || errno == ERANGE) return 0;
  return static_cast<std::uint32_t>(value);
}

double ReadDays(const pugi::xml_node& node, const char* name) {
  double value = 0;
  // A comma is taken as the decimal point too, so "45000,5" reads as 45000.5; text that is no
  // number gives 0.
  if (!TextToFloat(compat::ReplaceAll(compat::AttrStr(node, name), ",", "."), value)) return 0;
  return value;
}

bool ReadFlag(const pugi::xml_node& node, const char* name) { return compat::AttrInt(node, name, 0) == 1; }

// Two digits at least: 1 gives "R01" and 100 gives "R100".
std::string RecordName(int position) { return compat::Format("R%.2d", position); }

template <typename T>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T* item) {
  auto it = std::find_if(list.begin(), list.end(), [item](const auto& p) { return p.get() == item; });
  if (it == list.end()) return nullptr;
  // The pointer is moved out before the erase, which would otherwise destroy the object. The
  // caller becomes the owner, and an item that is not in the list gives nullptr.
  std::unique_ptr<T> taken = std::move(*it);
  list.erase(it);
  return taken;
}

}  // namespace

std::string RolesFilePath() { return compat::FindFileNoCase(compat::AppPath(), "Roles.xml"); }
std::string UsersFilePath() { return compat::FindFileNoCase(compat::AppPath(), "Users.xml"); }

// ------------------------------------------------------------------ TRole

TRole::TRole(std::uint8_t rightCount) : Masks(rightCount, 0), RightCount(rightCount) {}

TCameraRight* TRole::AddCameraRight() {
  CameraRights.push_back(std::make_unique<TCameraRight>());
  return CameraRights.back().get();
}

TCameraRight* TRole::GetCameraRight(int index) const {
  if (index < 0 || index >= CameraRightCount()) return nullptr;
  return CameraRights[index].get();
}

TCameraRight* TRole::FindCameraRight(const std::string& host) const {
  for (const auto& right : CameraRights)
    if (right->HOST == host) return right.get();
  return nullptr;
}

std::uint32_t TRole::CameraViewMask(const std::string& host, std::uint8_t bits) const {
  if (const TCameraRight* right = FindCameraRight(host)) return right->VIEW;
  // A device without an entry may be viewed on all its channels: 4 bits give 0xF. The case of 32
  // is separate because shifting a 32-bit value by 32 is undefined.
  return bits >= 32 ? kAllBits : (1u << bits) - 1;
}

std::uint32_t TRole::GetRight(int group) const {
  // An unknown group reads as no rights, and SetRight ignores it. Both rely on Masks keeping
  // RightCount elements.
  if (group < 0 || group >= RightCount) return 0;
  return Masks[group];
}

void TRole::SetRight(int group, std::uint32_t mask) {
  if (group >= 0 && group < RightCount) Masks[group] = mask;
}

bool TRole::HasRight(int group, int bit) const {
  if (IsSuperUser()) return true;
  if (bit < 1 || bit > 32) return false;
  // Bits count from 1, so bit 1 is the lowest: a mask of 4 grants bit 3 only. The range test above
  // keeps the shift within 0 to 31.
  return (GetRight(group) >> (bit - 1)) & 1u;
}

// --------------------------------------------------------------- TRoleMgr

TRole* TRoleMgr::Add() {
  Roles.push_back(std::make_unique<TRole>(kRightGroups));
  return Roles.back().get();
}

std::unique_ptr<TRole> TRoleMgr::Remove(TRole* role) { return TakeOut(Roles, role); }

TRole* TRoleMgr::GetRole(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Roles[index].get();
}

// An unknown ID gives index -1, which GetRole turns into nullptr.
TRole* TRoleMgr::FindByID(const std::string& id) const { return GetRole(IndexOfID(id)); }

int TRoleMgr::IndexOfID(const std::string& id) const {
  for (int i = 0; i < Count(); ++i)
    if (Roles[i]->ID == id) return i;
  return -1;
}

void TRoleMgr::FillNames(TRoleNames& names) const {
  names.clear();
  // The list holds plain pointers, so it has to be refilled after a role is destroyed.
  for (const auto& role : Roles) names.emplace_back(role->NAME, role.get());
}

TRole* TRoleMgr::SuperUserRole() const {
  for (const auto& role : Roles)
    if (role->LEVEL == 1) return role.get();
  return nullptr;
}

bool TRoleMgr::LoadFrom(const std::string& path) {
  // Loading appends, so success is judged by the growth of the list and not by its size.
  const int before = Count();
  if (compat::FileExists(path)) {
    pugi::xml_document doc;
    // The loop below runs even when the parse failed, so roles that did reach the document are
    // still added, though the answer is then false. A missing file leaves Damaged as it was.
    Damaged = !compat::LoadXmlFile(doc, path).ok;
    for (auto element : doc.document_element().children()) {
      if (element.type() != pugi::node_element) continue;
      TRole* role = Add();
      role->ID = compat::AttrStr(element, "ID");
      role->NAME = compat::AttrStr(element, "NAME");
      role->DESC = compat::AttrStr(element, "DESC");
      role->LEVEL = static_cast<std::uint8_t>(compat::AttrInt(element, "LEVEL", 0));
      role->SUBVIDEO = ReadFlag(element, "SUBVIDEO");
      if (role->LEVEL == 1) {
        // The file's masks and camera entries are not read for this level; all groups are simply
        // set in full.
        std::fill(role->Masks.begin(), role->Masks.end(), kAllBits);
      } else {
        int group = 0;
        for (auto child : element.children()) {
          if (group >= role->RightCount) break;
          // Masks go by position, not by element name. Save writes its sixteen group elements
          // before CAMERA, so the loop is full before it gets there; keep that order when adding
          // children.
          if (child.type() == pugi::node_element) role->Masks[group++] = ReadMask(child, "RIGHT", 0);
        }
        for (auto camera : compat::FindChild(element, "CAMERA").children()) {
          if (camera.type() != pugi::node_element) continue;
          TCameraRight* right = role->AddCameraRight();
          right->HOST = compat::AttrStr(camera, "HOST");
          // A camera entry without VIEW allows all channels, while a malformed one allows none.
          right->VIEW = ReadMask(camera, "VIEW", kAllBits);
        }
      }
      role->WallTemplet = compat::AttrInt(element, "WallTemplet", 0);
    }
  }
  return !Damaged && Count() > before;
}

bool TRoleMgr::Load() {
  LoadFrom(RolesFilePath());
  // Any role in the list is enough, even from a damaged file, so the built-in roles are made only
  // for an empty list.
  if (Count() > 0) return true;

  struct BuiltIn {
    const char* name;
    std::uint8_t level;
    const char* desc;
    std::uint32_t masks;
  };
  static const BuiltIn kBuiltIn[] = {
      {"超级管理员", 1, "管理员有不受限制的完全访问权", kAllBits},
      {"管理员", 2, "受限管理员，但支持大部分访问权", kAllBits},
      {"普通用户", 3, "受限操作员，可由管理员设置其权限明细", 0},
  };
  for (const auto& b : kBuiltIn) {
    TRole* role = Add();
    // The IDs are fresh each time, so users saved with the IDs of earlier roles do not match
    // these.
    role->ID = NewGuidString();
    role->NAME = b.name;
    role->LEVEL = b.level;
    role->DESC = b.desc;
    std::fill(role->Masks.begin(), role->Masks.end(), b.masks);
  }
  // The result is not passed on: the built-in roles are usable in memory even when the file could
  // not be written.
  Save();
  return false;
}

bool TRoleMgr::Save() {
  pugi::xml_document doc;
  auto root = NewDataDocument(doc, kFileComment);
  for (int i = 0; i < Count(); ++i) {
    const TRole& role = *Roles[i];
    auto element = root.append_child(RecordName(i + 1).c_str());
    AppendAttr(element, "ID", role.ID);
    AppendAttr(element, "NAME", role.NAME);
    AppendAttr(element, "LEVEL", role.LEVEL);
    AppendAttr(element, "SUBVIDEO", role.SUBVIDEO ? 1 : 0);
    AppendAttr(element, "DESC", role.DESC);
    AppendAttr(element, "WallTemplet", role.WallTemplet);
    for (int g = 0; g < role.RightCount; ++g)
      AppendAttr(element.append_child(compat::Format("I%.2d", g + 1).c_str()), "RIGHT", role.Masks[g]);
    auto cameras = element.append_child("CAMERA");
    for (int c = 0; c < role.CameraRightCount(); ++c) {
      auto camera = cameras.append_child(("C" + std::to_string(c + 1)).c_str());
      AppendAttr(camera, "HOST", role.CameraRights[c]->HOST);
      AppendAttr(camera, "VIEW", role.CameraRights[c]->VIEW);
    }
  }
  return ReplaceXmlFile(doc, RolesFilePath(), Damaged, &KeptAs);
}

// --------------------------------------------------------------- TUserMgr

TUser* TUserMgr::Add() {
  Users.push_back(std::make_unique<TUser>());
  return Users.back().get();
}

std::unique_ptr<TUser> TUserMgr::Remove(TUser* user) { return TakeOut(Users, user); }

std::vector<std::unique_ptr<TUser>> TUserMgr::RemoveByRole(const TRole* role) {
  std::vector<std::unique_ptr<TUser>> taken;
  for (auto it = Users.begin(); it != Users.end();) {
    // Matches by the Role pointer, not by INHERIT, so the pointers have to be set before this
    // finds anybody.
    if ((*it)->Role == role) {
      taken.push_back(std::move(*it));
      // erase answers with the element after the removed one, so the iterator is advanced only in
      // the other branch.
      it = Users.erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

TUser* TUserMgr::GetUser(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Users[index].get();
}

TUser* TUserMgr::FindByName(const std::string& name) const {
  for (const auto& user : Users)
    if (compat::SameText(user->NAME, name)) return user.get();
  return nullptr;
}

bool TUserMgr::NameTaken(const std::string& name, const TUser* user) const {
  for (const auto& u : Users)
    if (u.get() != user && compat::SameText(u->NAME, name)) return true;
  return false;
}

TUser* TUserMgr::SuperUserWhoCanLogIn(const TRoleMgr& roles) const {
  for (const auto& user : Users) {
    const TRole* role = roles.FindByID(user->INHERIT);
    // The role is looked up through INHERIT, so this works before the Role pointers are set.
    // Finding the user again by name drops hidden ones: after "admin", a later "ADMIN" cannot be
    // reached.
    if (!user->NAME.empty() && FindByName(user->NAME) == user.get() && role != nullptr && role->IsSuperUser())
      return user.get();
  }
  return nullptr;
}

bool TUserMgr::LoadFrom(const std::string& path) {
  const int before = Count();
  if (compat::FileExists(path)) {
    const std::string key = DesKey();
    pugi::xml_document doc;
    Damaged = !compat::LoadXmlFile(doc, path).ok;
    for (auto element : doc.document_element().children()) {
      if (element.type() != pugi::node_element) continue;
      TUser* user = Add();
      user->PWD = ReadStoredPassword(compat::AttrStr(element, "PWD"), key);
      user->NAME = compat::AttrStr(element, "NAME");
      user->LEVEL = compat::AttrInt(element, "LEVEL", 0);
      user->INHERIT = compat::AttrStr(element, "INHERIT");
      user->ET = ReadDays(element, "ET");
      user->ST = ReadDays(element, "ST");
      user->CANPWD = static_cast<std::uint8_t>(compat::AttrInt(element, "CANPWD", 0));
      user->NOREPEAT = ReadFlag(element, "NOREPEAT");
      user->INNER = ReadFlag(element, "INNER");
      user->Permanent = ReadFlag(element, "Permanent");
    }
  }
  return !Damaged && Count() > before;
}

bool TUserMgr::Load() {
  LoadFrom(UsersFilePath());
  // Counts the whole list, so users read from a damaged file, or present before the call, also
  // give true.
  return Count() > 0;
}

bool TUserMgr::Save() {
  pugi::xml_document doc;
  auto root = NewDataDocument(doc, kFileComment);
  const std::string key = DesKey();
  // The document is only in memory until ReplaceXmlFile, so a failure at any user leaves the
  // stored file untouched.
  try {
    for (int i = 0; i < Count(); ++i) {
      const TUser& user = *Users[i];
      auto element = root.append_child(RecordName(i + 1).c_str());
      AppendAttr(element, "PWD", StorePassword(user.PWD, key));
      AppendAttr(element, "NAME", user.NAME);
      AppendAttr(element, "LEVEL", user.LEVEL);
      AppendAttr(element, "INHERIT", user.INHERIT);
      AppendAttr(element, "CANPWD", user.CANPWD);
      AppendAttr(element, "ET", FloatToText(user.ET));
      AppendAttr(element, "ST", FloatToText(user.ST));
      AppendAttr(element, "NOREPEAT", user.NOREPEAT ? 1 : 0);
      AppendAttr(element, "INNER", user.INNER ? 1 : 0);
      AppendAttr(element, "Permanent", user.Permanent ? 1 : 0);
    }
  } catch (const std::exception&) {
    return false;  // a password the cipher refuses: keep the file as it was
  }
  return ReplaceXmlFile(doc, UsersFilePath(), Damaged, &KeptAs);
}
