#pragma once
// The hidden window that receives a device library's exception messages on
// the GUI thread and hands them to the connection manager.
#include <QObject>
#include <functional>

#include "compat/wintypes.h"

// The message number the device libraries are told to post.
constexpr UINT WM_DVR_NOTIFY = WM_USER + 1500;  // 2524

struct TNotifyMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
};

class TfrmDVRNotifyWnd : public QObject {
 public:
  // Create on the GUI thread: the handler runs there.
  explicit TfrmDVRNotifyWnd(QObject* parent = nullptr);
  ~TfrmDVRNotifyWnd() override;
  HWND Handle() const { return handle_; }

  // Set and read on the GUI thread only; a message while it is empty is ignored.
  std::function<void(const TNotifyMessage&)> OnNotify;

 private:
  HWND handle_ = nullptr;
};
