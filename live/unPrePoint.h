#pragma once
// The preset drop-down of the PTZ panel's preset-point buttons: eight
// presets of the camera to add (store the position) or call. The request
// goes to the device as its PTZ control message (4097): byte 0 the command
// (10 set, 11 delete, 12 call), byte 1 the 0-based preset, byte 5 the channel.
#include <QPushButton>
#include <QTreeWidget>

#include "live/DropDownForm.h"

class TNetDVRBase;

class TfrmPrePoint : public TDropDownForm {
 public:
  static constexpr int kPresetCommand = 4097;
  enum : int { kSet = 10, kDelete = 11, kCall = 12 };

  explicit TfrmPrePoint(QWidget* owner = nullptr);

  // The device's SetConfig result (non-zero: sent); 0 without a device.
  int SendPresetCommand(int command, int index);

  QTreeWidget* lvPreSet;
  QPushButton *btnCall, *btnSet, *btnDel, *btnClose;
  TNetDVRBase* Device = nullptr;  // not owned
  int Channel = 0;

 private:
  int SelectedRow() const;
  void btnSetClick();
  void btnDelClick();
  void btnCallClick();
};
