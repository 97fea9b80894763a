#pragma once
// Draws the e-map's popup menus in the program's gradient style while active.
#include <QPointer>
#include <vector>

class QMenu;

class TSkinMenu {
 public:
  bool Active() const { return active_; }
  void SetActive(bool active);
  void AddItem(QMenu* menu);

 private:
  void Apply(QMenu* menu) const;
  bool active_ = false;
  std::vector<QPointer<QMenu>> menus_;
};
