#pragma once
// The program's icon resources for the Qt back end. The program gives them at start (see
// PrepareApplication); the back end draws its windows' icons and icon controls from them.

#include <QIcon>
#include <QPixmap>

#include <vector>

namespace velmora::qtui {

// Makes `images` (largest first) the icon resource `id`, in place of any earlier one.
void SetIconResource(int id, std::vector<QPixmap> images);
// The icon resource `id` with all its images; null when the program gave no such icon.
QIcon IconResource(int id);
// One image of it at `size` pixels (the nearest the resource has, scaled when it has none).
QPixmap IconPixmap(int id, int size);

} // namespace velmora::qtui
