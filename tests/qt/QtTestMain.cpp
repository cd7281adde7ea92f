// The Qt tests run on the offscreen platform unless the caller chose another one (a display,
// to watch them): one QApplication for the whole run.

#include "app/qt/QtProgram.h"
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QtMessageHandler standardHandler = nullptr;

// The offscreen platform says of every window that it cannot raise or grab it: noise here.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QStringLiteral("This plugin does not support")))
        return;
    if (standardHandler)
        standardHandler(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    standardHandler = qInstallMessageHandler(QuietOffscreenNotes);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The desktop settings (the main window's position) go to a folder of this run, never into
    // the user's own configuration.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // Font caches that fontconfig writes for this user (for a system font folder whose system
    // cache is out of date) go to the build folder, not into the home folder.
    qputenv("XDG_CACHE_HOME", VELMORA_TEST_CACHE_DIR);
    // Without a runtime folder of the session, Qt would make one under /tmp that stays there.
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    velmora::qtui::PrepareApplication(app, velmora::QtProgramLook());
    return RUN_ALL_TESTS();
}
