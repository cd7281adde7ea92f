// The Qt tests run on the offscreen platform unless the caller chose another one (a display,
// to watch them): one QApplication for the whole run.

#include "platform/qt/QtBackend.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    velmora::qtui::PrepareApplication(app);
    return RUN_ALL_TESTS();
}
