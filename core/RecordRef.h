#pragma once
// A record (a device, a layer, a user, a role, a group, a plan, a rule) known
// by its ID, never by its address. A window that lets others work while it
// holds a record (a dialog's exec(), a confirmation, a wait that pumps
// events, a panel left open, a timer) keeps one of these, and reads the
// record through Get() afterwards: another window may have deleted it
// meanwhile, and Get() then gives none.
#include <functional>
#include <string>
#include <utility>

template <class T>
class TRecordRef {
 public:
  // Finds the record of an ID where it is kept now; none when no record of
  // this kind has it (any more).
  using TFind = std::function<T*(const std::string& id)>;

  TRecordRef() = default;
  TRecordRef(std::string id, TFind find) : id_(std::move(id)), find_(std::move(find)) {}

  // The record as it lives now, or nullptr once it is gone. Look it up again
  // after every wait: the address is good only until other windows work.
  T* Get() const { return id_.empty() || !find_ ? nullptr : find_(id_); }
  bool Gone() const { return Get() == nullptr; }
  const std::string& ID() const { return id_; }

 private:
  std::string id_;
  TFind find_;
};
