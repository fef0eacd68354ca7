// The dialog's pictures, drawn in code at the size they are shown: the frame's logo, the
// application icon, and the folder tree's folder, open folder and busy pictures.
//
// Threads: UI thread (QPixmap).
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace Pictures {

// Tree picture indices as the tree items keep them.
constexpr int kFolder = 0;
constexpr int kOpenFolder = 1;
constexpr int kBusy = 2;

QPixmap Logo(QSize size);
QIcon ApplicationIcon();
// Picture index of the tree's picture list at side x side pixels.
QPixmap TreePicture(int index, int side);

} // namespace Pictures
