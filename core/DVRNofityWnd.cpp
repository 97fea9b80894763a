#include "core/DVRNofityWnd.h"

#include "compat/qt/qtsink.h"

TfrmDVRNotifyWnd::TfrmDVRNotifyWnd(QObject* parent) : QObject(parent) {
  setObjectName("frmDVRNotifyWnd");
  handle_ = compat::CreateQtSink(this, [this](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg == WM_DVR_NOTIFY && OnNotify) OnNotify(TNotifyMessage{msg, wParam, lParam});
    return 0;
  });
}

TfrmDVRNotifyWnd::~TfrmDVRNotifyWnd() {
  // The sink would go with the object; unregistering first stops a message
  // posted meanwhile from reaching a half-destroyed window.
  compat::UnregisterSink(handle_);
}
