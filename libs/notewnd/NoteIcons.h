#pragma once
// The library's pictures (compiled in as resources) and the icons a call may
// name. Windows keep their icons by value, so that dropping the library's
// shared icon never leaves a window drawing a freed one.
#include <QPixmap>

#include "libs/notewnd/Notewnd.h"

namespace notewnd {

struct NoteIcon {
  TMWNDIcon id = 0;  // 0 = no icon
  QPixmap pixmap;    // at most 16 x 16
  explicit operator bool() const { return id != 0 && !pixmap.isNull(); }
  int Width() const { return *this ? pixmap.width() : 0; }
  int Height() const { return *this ? pixmap.height() : 0; }
};

// The library's own icon by number (129..133); no icon for other numbers.
NoteIcon OwnIcon(TMWNDIcon number);
// An icon handle a caller passed: one of the library's own icons or the
// program's window icon. Any other value is no icon: the library never
// treats a number it did not hand out as something to draw.
NoteIcon KnownIcon(TMWNDIcon handle);
// Bitmaps 135 (toast caption bar), 1320 (toast close button), 6007 and 6011
// (close button of balloon, strip and bubble, normal and highlighted, with
// magenta already made transparent).
QPixmap OwnBitmap(int number);

// The library-wide icon a call loaded last. A call that loads one replaces
// it; the calls that load none drop it.
void ReplaceSharedIcon(const NoteIcon& icon);
void DropSharedIcon();
TMWNDIcon SharedIconId();

}  // namespace notewnd
