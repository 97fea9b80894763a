/*
 * Filters the events of its whole widget tree, so that Esc closes the form whichever control has
 * the focus, and puts the form away when its window is deactivated.
 */
#include "live/DropDownForm.h"

#include <QChildEvent>
#include <QKeyEvent>

TDropDownForm::TDropDownForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
  WatchKeys(this);
}

QWidget* TDropDownForm::OwnerTopWindow() const { return owner_ != nullptr ? owner_->window() : nullptr; }

void TDropDownForm::WatchKeys(QObject* object) {
  object->installEventFilter(this);
  for (QObject* child : object->children())
    if (child->isWidgetType()) WatchKeys(child);
}

bool TDropDownForm::eventFilter(QObject* watched, QEvent* e) {
  switch (e->type()) {
    case QEvent::ChildAdded: {
      // A control added later joins here together with its own children, so the filter reaches it
      // too.
      QObject* child = static_cast<QChildEvent*>(e)->child();
      if (child->isWidgetType()) WatchKeys(child);
      break;
    }
    case QEvent::KeyRelease:
      if (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        close();
        return true;
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, e);
}

bool TDropDownForm::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::WindowDeactivate:
      if (isVisible()) {
        hide();
        // The close is queued, so it runs after this event has been handled and not inside it.
        if (closeOnDeactivate_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
  return QWidget::event(e);
}
