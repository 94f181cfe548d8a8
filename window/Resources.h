#pragma once

#include <QIcon>
#include <QPixmap>

namespace plovermist {

// The window's pictures, compiled into the program and named by their numbers: bitmaps 129
// (background), 130 (progress bar) and 132 (Cancel button), icon 128. A number that names no
// picture gives a null pixmap or an empty icon.
QPixmap LoadBitmapResource(int id);
QIcon LoadIconResource(int id);

}  // namespace plovermist
