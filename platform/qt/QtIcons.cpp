#include "platform/qt/QtIcons.h"

#include <map>
#include <utility>

namespace velmora::qtui {

namespace {

std::map<int, std::vector<QPixmap>>& IconResources() {
    static std::map<int, std::vector<QPixmap>> icons;
    return icons;
}

} // namespace

void SetIconResource(int id, std::vector<QPixmap> images) {
    IconResources()[id] = std::move(images);
}

QIcon IconResource(int id) {
    QIcon icon;
    const auto found = IconResources().find(id);
    if (found != IconResources().end())
        for (const QPixmap& image : found->second)
            icon.addPixmap(image);
    return icon;
}

QPixmap IconPixmap(int id, int size) {
    const auto found = IconResources().find(id);
    if (found == IconResources().end() || found->second.empty())
        return {};
    // The smallest image that is at least `size` wide; the largest when none is.
    const std::vector<QPixmap>& images = found->second;
    QPixmap pixmap = images.front();
    for (const QPixmap& image : images)
        if (image.width() >= size && image.width() < pixmap.width())
            pixmap = image;
    if (pixmap.width() != size)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation);
    return pixmap;
}

} // namespace velmora::qtui
