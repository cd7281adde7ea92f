// VelmoraTool, the desktop program on Linux: Qt Widgets around the program's dialogs.

#include "app/Application.h"
#include "app/qt/QtProgram.h"
#include "platform/Console.h"
#include "platform/StopSignals.h"
#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
    // Before anything is opened (the display connection, a chip image, the port's device): a
    // start with a closed stdout or stderr must not have the next file opened take its place.
    if (!velmora::OpenClosedStandardStreams()) {
        std::fputs("VelmoraTool: a standard input, output or error is closed and the null device cannot be "
                   "opened in its place\n",
                   stderr);
        return 2;
    }
    // The program file's name is the application's title (captions of its message boxes).
    const std::string title = velmora::ApplicationTitleFromPath(argc > 0 ? argv[0] : "VelmoraTool");
    QApplication app(argc, argv); // takes Qt's own options (-platform, -display, ...) out of argv
    QApplication::setApplicationName(QString::fromStdString(title));
    QApplication::setDesktopFileName(QStringLiteral("VelmoraTool"));

    std::vector<std::string> args(argv + 1, argv + argc);
    velmora::QtProgramOptions options;
    std::string error;
    if (!velmora::ParseQtProgramArgs(args, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s", title.c_str(), error.c_str(),
                     velmora::QtProgramUsage(title).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(velmora::QtProgramUsage(title).c_str(), stdout);
        return 0;
    }
    if (options.homeFolder) {
        // A start from the desktop menu keeps its settings, job lists and images in one folder.
        const std::string folder = velmora::HomeWorkFolder();
        std::error_code ec;
        if (folder.empty()) {
            std::fprintf(stderr, "%s: HOME is not set; staying in the current folder\n", title.c_str());
        } else {
            std::filesystem::create_directories(folder, ec);
            if (!ec)
                std::filesystem::current_path(folder, ec);
            if (ec)
                std::fprintf(stderr, "%s: cannot use the folder %s (%s); staying in the current folder\n",
                             title.c_str(), folder.c_str(), ec.message().c_str());
        }
    }

    // A logout or a closed session sends SIGTERM or SIGHUP (and SIGQUIT, SIGUSR1 and the other
    // terminations of platform/StopSignals.h follow them): the same rule as the command line
    // (platform/StopSignals.h). The job routines act on it when they drain the queue; this watch
    // serves the rest of the time, when the window waits for the user.
    velmora::InstallStopSignals(title.c_str(), false);
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, [] {
        if (!velmora::StopRequested() || velmora::TerminationSignal() == 0)
            return;
        velmora::ActOnStopRequest(); // the main window's: pins back, port released, ended
        velmora::EndBySignal(velmora::TerminationSignal());
    });
    stopWatch.start(100);

    velmora::qtui::PrepareApplication(app, velmora::QtProgramLook());
    velmora::qtui::QtBackend ui;
    return velmora::RunQtProgram(ui, options, title);
}
