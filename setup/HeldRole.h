#pragma once
// A role a dialog works on while its loop lets other windows work: kept by
// its ID in its list, and found there again at each Get(), none once another
// window deleted it. A role of no list (one the caller keeps alive) is held
// as it is.
#include <string>

#include "core/UserRole.h"

class THeldRole {
 public:
  void Set(TRole* role, const TRoleMgr* roles = nullptr) {
    roles_ = role != nullptr ? roles : nullptr;
    id_ = role != nullptr ? role->ID : std::string();
    loose_ = roles_ == nullptr ? role : nullptr;
  }
  TRole* Get() const {
    if (roles_ == nullptr) return loose_;
    return id_.empty() ? nullptr : roles_->FindByID(id_);
  }
  const std::string& ID() const { return id_; }

 private:
  const TRoleMgr* roles_ = nullptr;
  std::string id_;
  TRole* loose_ = nullptr;
};
