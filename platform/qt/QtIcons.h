#pragma once
// Icon resources of the program for the Qt back end, drawn from the icon's text source.

#include <QIcon>
#include <QPixmap>

namespace velmora::qtui {

// The icon resource `id` with all its images (IDR_MAINFRAME: 32x32 and 16x16); null when the
// program has no such icon.
QIcon IconResource(int id);
// One image of it at `size` pixels (the nearest the resource has, scaled when it has none).
QPixmap IconPixmap(int id, int size);

} // namespace velmora::qtui
