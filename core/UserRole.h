#pragma once
// Roles with their right bits and camera view masks, and the user accounts
// that inherit them; kept in Roles.xml and Users.xml beside the program.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One device's view mask within a role. HOST holds the device's ID.
struct TCameraRight {
  std::string HOST;
  std::uint32_t VIEW = 0;  // bit n: channel n + 1 may be viewed
};

class TRole {
 public:
  explicit TRole(std::uint8_t rightCount);

  TCameraRight* AddCameraRight();
  TCameraRight* GetCameraRight(int index) const;
  int CameraRightCount() const { return static_cast<int>(CameraRights.size()); }
  TCameraRight* FindCameraRight(const std::string& host) const;
  // The role's mask for the device, or every one of its bits channels.
  std::uint32_t CameraViewMask(const std::string& host, std::uint8_t bits) const;

  bool IsSuperUser() const { return LEVEL < 2; }
  std::uint32_t GetRight(int group) const;
  void SetRight(int group, std::uint32_t mask);
  // Group 0-based, bit 1..32.
  bool HasRight(int group, int bit) const;

  std::vector<std::uint32_t> Masks;
  std::vector<std::unique_ptr<TCameraRight>> CameraRights;
  std::uint8_t RightCount;
  std::uint8_t LEVEL = 0;  // 1 super administrator, 2 administrator, 3 user
  std::string DESC;
  std::string NAME;
  std::string ID;
  bool SUBVIDEO = false;
  std::int32_t WallTemplet = 0;
};

struct TUser {
  std::uint8_t CANPWD = 0;
  std::string INHERIT;  // ID of the role
  std::string NAME;
  std::string PWD;  // clear only in memory
  double ST = 0;
  double ET = 0;
  std::int32_t LEVEL = 0;
  TRole* Role = nullptr;  // set by the main window after loading; not owned
  bool NOREPEAT = false;
  bool INNER = false;
  bool Permanent = false;
};

using TRoleNames = std::vector<std::pair<std::string, TRole*>>;

class TRoleMgr {
 public:
  static constexpr std::uint8_t kRightGroups = 16;

  TRole* Add();
  void Clear() { Roles.clear(); }
  // Takes the role out of the list and hands it to the caller.
  std::unique_ptr<TRole> Remove(TRole* role);
  int Count() const { return static_cast<int>(Roles.size()); }
  TRole* GetRole(int index) const;
  TRole* FindByID(const std::string& id) const;
  int IndexOfID(const std::string& id) const;
  void FillNames(TRoleNames& names) const;
  TRole* SuperUserRole() const;

  // Appends the roles of Roles.xml. When none is there the built-in roles
  // are made and saved and the answer is false.
  bool Load();
  // Appends the roles of the file at path and nothing more; true when the
  // file parsed whole and held a role.
  bool LoadFrom(const std::string& path);
  // Replaces Roles.xml; false when it could not be written. A file that
  // failed to load is kept aside before it is first written over.
  bool Save();

  std::vector<std::unique_ptr<TRole>> Roles;
  bool Damaged = false;  // the last load met a file that did not parse
  std::string KeptAs;    // where the last save kept the file that did not parse
};

class TUserMgr {
 public:
  TUser* Add();
  void Clear() { Users.clear(); }
  std::unique_ptr<TUser> Remove(TUser* user);
  // Takes every user of the role out of the list and hands them over.
  std::vector<std::unique_ptr<TUser>> RemoveByRole(const TRole* role);
  int Count() const { return static_cast<int>(Users.size()); }
  TUser* GetUser(int index) const;
  TUser* FindByName(const std::string& name) const;  // case ignored
  bool NameTaken(const std::string& name, const TUser* user) const;
  // The first user the login reaches by its name (not empty, not hidden by
  // an earlier user of the same name) whose role among roles is a super
  // administrator's; nullptr when there is none, and then nobody who logs in
  // can reach Setup.
  TUser* SuperUserWhoCanLogIn(const TRoleMgr& roles) const;

  // Appends the users of Users.xml; true when the list then holds one.
  bool Load();
  // Appends the users of the file at path; true when the file parsed whole
  // and held a user.
  bool LoadFrom(const std::string& path);
  // Replaces Users.xml; false when it could not be written. A file that
  // failed to load is kept aside before it is first written over.
  bool Save();

  std::vector<std::unique_ptr<TUser>> Users;
  bool Damaged = false;  // the last load met a file that did not parse
  std::string KeptAs;    // where the last save kept the file that did not parse
};

// Where the two files live: the program folder.
std::string RolesFilePath();
std::string UsersFilePath();
