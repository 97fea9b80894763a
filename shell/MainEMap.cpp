// The main window's e-map viewer: made once, on the first alarm whose rule
// shows the e-map, and shown with the alarmed camera's node blinking.
#include <algorithm>

#include "compat/messages.h"
#include "core/Device.h"
#include "core/Language.h"
#include "core/UserRole.h"
#include "emap/unMapEditor.h"
#include "shell/Main.h"
#include "shell/unUserLogin.h"

void TfrmMain::OpenEMap(WPARAM wParam, LPARAM channel) {
  if (Busy || shutDown_ || wParam == 0 || !DeviceMgr) return;
  // The record was looked up when the alarm came; it counts only while the
  // tree still holds it.
  auto* record = reinterpret_cast<TNetDVR*>(wParam);
  if (!HoldsDevice(record)) return;
  if (!MapViewer) {
    MapViewer = new TfrmMapEditor(DeviceMgr.get(), CurrentUser ? CurrentUser->Role : nullptr, this);
    MapViewer->setWindowFlags(Qt::Window);
    MapViewer->setAttribute(Qt::WA_DeleteOnClose, false);
    MapViewer->setPalette(palette());
    MapViewer->setFont(font());
    MapViewer->resize(900, 640);
    MapViewer->move(geometry().center() - MapViewer->rect().center());
    MapViewer->btnClose->setVisible(true);
    MapViewer->HideEditActions();
    // Made by an alarm while the screen is locked: usable after the unlock.
    MapViewer->setEnabled(LockState == 0);
    MapViewer->OpenVideo = [this](TNetDVR* device, int camera) {
      if (device) PostMessage(handle_, WM_POPUPVIDEO, reinterpret_cast<WPARAM>(device), static_cast<LPARAM>(camera));
    };
  }
  MapViewer->show();
  MapViewer->raise();
  MapViewer->ShowCameraAlarm(record->Host, record->Port, static_cast<int>(channel));
}

bool TfrmMain::HoldsDevice(const TNetDVR* record) const {
  if (!DeviceMgr || !record) return false;
  TDeviceList devices;
  DeviceMgr->GetDeviceList(devices);
  return std::any_of(devices.begin(), devices.end(), [record](const auto& d) { return d.second == record; });
}
