#pragma once
// The mouse entering and leaving a widget, which offscreen windows never
// report by themselves.
#include <QApplication>
#include <QEnterEvent>
#include <QWidget>

namespace input {

inline void Enter(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(w, &e);
}
inline void Leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

}  // namespace input
