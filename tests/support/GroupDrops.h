#pragma once
// A node of a device tree dragged onto a node of the device page's camera
// group tree: the node is selected in its tree (as its mouse-down does) and
// the drag's events reach the group tree's viewport as the platform hands
// them over.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <memory>

#include "setup/CameraGroupPanel.h"

namespace testsupport {

// Answers whether the group tree took the drag. data (owned by the call)
// replaces what the device tree's drag carries.
inline bool DropOnGroupTree(QTreeWidget* from, QTreeWidgetItem* node, QTreeWidget* groups, QTreeWidgetItem* target,
                            QMimeData* data = nullptr) {
  from->setCurrentItem(node);
  QWidget* viewport = groups->viewport();
  groups->scrollToItem(target);
  const QPoint at = groups->visualItemRect(target).center();
  std::unique_ptr<QMimeData> mime(data != nullptr ? data : TCameraGroupPanel::DeviceDragData(from));
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &move);
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &drop);
  return move.isAccepted();
}

}  // namespace testsupport
