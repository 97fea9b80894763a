#pragma once
// The base of the program's drop-downs (presets, device control, split
// picker, camera aliases): a borderless, topmost tool window over its owner
// that closes on Esc and hides itself as soon as it loses the activation, so
// that a click anywhere else puts it away.
#include <QWidget>

class TDropDownForm : public QWidget {
 public:
  explicit TDropDownForm(QWidget* owner);

  // The top-level window that holds the owner; nullptr without an owner.
  QWidget* OwnerTopWindow() const;

 protected:
  // A drop-down made for one use closes (not only hides) when it loses the
  // activation.
  void SetCloseOnDeactivate(bool close) { closeOnDeactivate_ = close; }

  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Every control of the drop-down passes its keys by the form first.
  void WatchKeys(QObject* object);

  QWidget* owner_;
  bool closeOnDeactivate_ = false;
};
