#pragma once
// An event filter that hands the events of the object it watches to a
// function; true from the function stops the event there.
#include <QEvent>
#include <QObject>
#include <functional>
#include <utility>

class TEventFilter : public QObject {
 public:
  using TFilter = std::function<bool(QObject* watched, QEvent* event)>;
  TEventFilter(QObject* owner, TFilter filter) : QObject(owner), filter_(std::move(filter)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override { return filter_(watched, event); }

 private:
  TFilter filter_;
};
