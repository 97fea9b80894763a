#pragma once
// Mouse and drop events sent straight to a window's video panel, as the
// window system would deliver them.
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "live/PreviewFrame.h"

namespace gridevents {

inline void Mouse(TChannel* ch, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
  const bool pressed = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  QMouseEvent e(type, QPointF(at), ch->VideoPanel->mapToGlobal(QPointF(at)),
                type == QEvent::MouseMove ? Qt::NoButton : button,
                pressed ? Qt::MouseButtons(button) : Qt::MouseButtons(), Qt::NoModifier);
  QCoreApplication::sendEvent(ch->VideoPanel, &e);
}

inline void DoubleClick(TChannel* ch, QPoint at) {
  Mouse(ch, QEvent::MouseButtonPress, at);
  Mouse(ch, QEvent::MouseButtonRelease, at);
  Mouse(ch, QEvent::MouseButtonDblClick, at);
  Mouse(ch, QEvent::MouseButtonRelease, at);
}

// Drags mime over the window and drops it there; answers whether the window
// accepted the drag. Takes mime.
inline bool Drop(TChannel* target, QMimeData* mime) {
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target->VideoPanel, &enter);
  const bool accepted = enter.isAccepted();
  if (accepted) {
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target->VideoPanel, &drop);
  }
  delete mime;
  return accepted;
}

}  // namespace gridevents
