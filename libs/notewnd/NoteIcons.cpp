/*
 * Loads the library's pictures by number from the compiled-in resources, answers an empty icon for
 * a number out of range or a picture that fails to load, and holds the one icon shared
 * library-wide.
 */
#include "libs/notewnd/NoteIcons.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QIcon>

namespace notewnd {

namespace {

constexpr int kIconSide = 16;

NoteIcon& Shared() {
  static NoteIcon icon;
  return icon;
}

}  // namespace

NoteIcon OwnIcon(TMWNDIcon number) {
  if (number < TMWND_ICON_INFO_BUBBLE || number > TMWND_ICON_INFO_TITLE) return {};
  QPixmap pm(QStringLiteral(":/notewnd/icon%1.xpm").arg(number));
  if (pm.isNull()) return {};
  return {number, pm};
}

NoteIcon KnownIcon(TMWNDIcon handle) {
  if (handle == TMWND_ICON_APPLICATION) {
    const QIcon app = QGuiApplication::windowIcon();
    if (app.isNull()) return {};
    return {handle, app.pixmap(QSize(kIconSide, kIconSide))};
  }
  // The range check in OwnIcon turns any other handle, such as 0 or 100, into an empty icon.
  return OwnIcon(handle);
}

// 135 reads caption135.xpm; every other number takes the close prefix, so 1320 reads
// close1320.xpm.
QPixmap OwnBitmap(int number) {
  QPixmap pm(QStringLiteral(":/notewnd/%1%2.xpm")
                 .arg(number == 135 ? QStringLiteral("caption") : QStringLiteral("close"))
                 .arg(number));
  if ((number == 6007 || number == 6011) && !pm.isNull())
    pm.setMask(pm.createMaskFromColor(QColor(255, 0, 255)));
  return pm;
}

void ReplaceSharedIcon(const NoteIcon& icon) { Shared() = icon; }
void DropSharedIcon() { Shared() = {}; }
TMWNDIcon SharedIconId() { return Shared().id; }

}  // namespace notewnd
