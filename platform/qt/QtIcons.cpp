#include "platform/qt/QtIcons.h"

#include "resources/ResourceIds.h"

#include "resources/icon/VelmoraTool16.xpm"
#include "resources/icon/VelmoraTool32.xpm"

namespace velmora::qtui {

QIcon IconResource(int id) {
    QIcon icon;
    if (id == res::IDR_MAINFRAME) {
        icon.addPixmap(QPixmap(VelmoraTool32_xpm));
        icon.addPixmap(QPixmap(VelmoraTool16_xpm));
    }
    return icon;
}

QPixmap IconPixmap(int id, int size) {
    if (id != res::IDR_MAINFRAME)
        return {};
    QPixmap pixmap(size <= 16 ? VelmoraTool16_xpm : VelmoraTool32_xpm);
    if (pixmap.width() != size)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation);
    return pixmap;
}

} // namespace velmora::qtui
