#pragma once
// The device control drop-down: every device of the device tree with a tick
// box, and one action applied to the ticked devices in turn (reboot, shut
// down, or set the device clock to this computer's time). The devices are
// logged in and told off the window thread, behind the busy window; closing
// the drop-down ends a running batch after the device being handled.
#include <QTreeWidget>
#include <functional>
#include <string>

#include "components/QyStdCtrls.h"
#include "live/DropDownForm.h"

class TDeviceManager;
class TDVRMgr;
class TNetDVR;
class TNetDVRBase;

class TfrmDeviceControl : public TDropDownForm {
 public:
  // Label tags of the actions.
  static constexpr int kReboot = 0;
  static constexpr int kShutdown = 1;
  static constexpr int kSyncTime = 100;

  explicit TfrmDeviceControl(QWidget* owner);
  ~TfrmDeviceControl() override;

  TDeviceManager* DeviceManager = nullptr;
  TDVRMgr* ConnectionManager = nullptr;
  // The logged-in user's rights (group, bit), and the operation log.
  std::function<bool(int group, int bit)> HasRight;
  std::function<void(const std::string& text)> OnOperation;
  // The end-of-batch toast (caption, text, milliseconds).
  std::function<void(const std::string& caption, const std::string& text, int ms)> OnToast;

  void FillList();
  // "Select All" (tag 0) and "Select None" (tag 1).
  void ONSelected(int tag);
  // The batch of the action tag (kReboot, kShutdown, kSyncTime).
  void ONReboot(int tag);
  // "Close".
  void QyLabel5Click();

  bool Stopped = false;
  bool Running() const { return running_; }
  // The row's result text.
  QString Result(int row) const;

  QTreeWidget* lvDevice;
  QLabel* lbCount;
  TQyLabel* lbSelectAll;
  TQyLabel* lbSelectNone;
  TQyLabel* lbReboot;
  TQyLabel* lbShutdown;
  TQyLabel* lbSetTimer;
  TQyLabel* lbClose;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  // Logs the device in when needed and runs the action: true on success.
  // Connection-manager adapters are never freed while it is active.
  bool RunAction(TNetDVRBase* device, int tag);
  bool running_ = false;
};
