#pragma once
// The setup hub's page "Alarm Manager": alarm linkage rules per device.
#include <QWidget>
#include <functional>

class TfrmAllSetup;

class TfrmAlarmSetup : public QWidget {
 public:
  explicit TfrmAlarmSetup(TfrmAllSetup* hub, QWidget* parent = nullptr);

  // Called after a successful save.
  std::function<void()> OnSaved;

 protected:
  TfrmAllSetup* hub_;
};
