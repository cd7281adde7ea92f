// The application icon: the images the build makes from the text source (the PNGs installed
// for the desktop and the Windows icon file) hold exactly the pixels of the source, and the
// program's windows show it.

#include "platform/qt/QtIcons.h"
#include "resources/ResourceIds.h"

#include "resources/icon/VelmoraTool16.xpm"
#include "resources/icon/VelmoraTool32.xpm"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

namespace velmora::qtui::testing {
namespace {

void ExpectSamePixels(const QImage& made, const QImage& source, const std::string& what) {
    ASSERT_EQ(made.size(), source.size()) << what;
    int differences = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            if ((made.pixel(x, y) | 0xFF000000u) != (source.pixel(x, y) | 0xFF000000u) && differences++ < 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << std::hex << " is " << made.pixel(x, y)
                              << ", the source has " << source.pixel(x, y);
    EXPECT_EQ(differences, 0) << what;
}

TEST(QtIconTest, BuiltImagesHoldThePixelsOfTheTextSource) {
    const QImage source32(VelmoraTool32_xpm), source16(VelmoraTool16_xpm);
    ASSERT_EQ(source32.size(), QSize(32, 32));
    ASSERT_EQ(source16.size(), QSize(16, 16));
    EXPECT_EQ(source32.pixel(0, 0) & 0xFFFFFFu, 0x00FFFFu) << "cyan ground";

    const QString dir = QStringLiteral(VELMORA_ICON_DIR);
    ExpectSamePixels(QImage(dir + "/VelmoraTool32.png"), source32, "VelmoraTool32.png");
    ExpectSamePixels(QImage(dir + "/VelmoraTool16.png"), source16, "VelmoraTool16.png");

    // The Windows icon: two 16-colour images, 32x32 first.
    QImageReader ico(dir + "/VelmoraTool.ico");
    ASSERT_EQ(ico.imageCount(), 2) << ico.errorString().toStdString();
    ExpectSamePixels(ico.read(), source32, "VelmoraTool.ico 32x32");
    ASSERT_TRUE(ico.jumpToNextImage());
    ExpectSamePixels(ico.read(), source16, "VelmoraTool.ico 16x16");

    const QIcon icon = IconResource(res::IDR_MAINFRAME);
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
    EXPECT_TRUE(IconResource(999).isNull());
}

} // namespace
} // namespace velmora::qtui::testing
