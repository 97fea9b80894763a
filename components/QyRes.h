#pragma once
// The program's own small pictures, drawn in code: the bitmaps the controls
// load by resource number and the icon the tray shows by default.
#include <QIcon>
#include <QImage>

// 7 x 7, 24-bit: a black triangle pointing down on magenta, the drop-down
// arrow of a label in button mode.
constexpr int kArrowBitmap = 101;

// The bitmap of a resource number; a null image for an unknown number.
QImage ResourceBitmap(int id);

// The program's icon: a camera on a blue ground; frame 0..3 turns its
// signal arcs, so the tray can animate with the same picture.
QImage ProgramIconImage(int frame = 0, int size = 32);
QIcon ProgramIcon();
