#pragma once
// The setup page of the main window: a navigation bar on the right with one
// link per setup page, and a page area that shows one page at a time. Pages
// are made the first time their link is chosen and kept while the hub lives.
#include <QWidget>
#include <functional>

#include "compat/wintypes.h"

class QTreeWidget;
class TDeviceManager;
class TDVRMgr;
class TDiskwardView;
class TRecordCore;
class TRoleMgr;
class TUserMgr;
class TNetDVR;
struct TUser;

class TfrmAllSetup : public QWidget {
 public:
  explicit TfrmAllSetup(QWidget* parent = nullptr);

  // What the creator hands the hub before FormCreate (none owned).
  QTreeWidget* MainTree = nullptr;
  HWND MainHandle = nullptr;
  TDeviceManager* DeviceMgr = nullptr;
  TDVRMgr* DVRMgr = nullptr;
  TRoleMgr* RoleMgr = nullptr;
  TUserMgr* UserMgr = nullptr;
  TRecordCore* RecordCore = nullptr;
  TDiskwardView* DiskManager = nullptr;
  TUser* User = nullptr;
  // The main window's device-change callback: 0 added, 1 removed, 2 changed.
  std::function<int(QObject* sender, TNetDVR* record, int kind)> DeviceChanged;

  // Set once a device was added or deleted or its connection data changed.
  bool Changed = false;
};
