#pragma once
// A role a dialog works on while its loop lets other windows work: kept by
// its ID in its list (TRecordRef), and found there again at each Get(), none
// once another window deleted it. A role of no list (one the caller keeps
// alive) is held as it is.
#include <string>

#include "core/RecordRef.h"
#include "core/UserRole.h"

class THeldRole {
 public:
  void Set(TRole* role, const TRoleMgr* roles = nullptr) {
    const bool listed = role != nullptr && roles != nullptr;
    ref_ = listed ? TRecordRef<TRole>(role->ID, [roles](const std::string& id) { return roles->FindByID(id); })
                  : TRecordRef<TRole>();
    loose_ = listed ? nullptr : role;
    looseID_ = loose_ != nullptr ? loose_->ID : std::string();
  }
  TRole* Get() const { return loose_ != nullptr ? loose_ : ref_.Get(); }
  const std::string& ID() const { return loose_ != nullptr ? looseID_ : ref_.ID(); }

 private:
  TRecordRef<TRole> ref_;
  TRole* loose_ = nullptr;
  std::string looseID_;
};
