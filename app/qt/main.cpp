// VelmoraTool, the desktop program on Linux: Qt Widgets around the program's dialogs.

#include "app/Application.h"
#include "app/qt/QtProgram.h"
#include "platform/qt/QtBackend.h"

#include <QApplication>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char** argv) {
    // The program file's name is the application's title (captions of its message boxes).
    const std::string title = velmora::ApplicationTitleFromPath(argc > 0 ? argv[0] : "VelmoraTool");
    QApplication app(argc, argv); // takes Qt's own options (-platform, -display, ...) out of argv
    QApplication::setApplicationName(QString::fromStdString(title));
    QApplication::setDesktopFileName(QStringLiteral("VelmoraTool"));

    std::vector<std::string> args(argv + 1, argv + argc);
    velmora::QtProgramOptions options;
    std::string error;
    if (!velmora::ParseQtProgramArgs(args, options, error)) {
        std::fprintf(stderr, "%s: %s\n%s", title.c_str(), error.c_str(), velmora::QtProgramUsage(title).c_str());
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

    velmora::qtui::PrepareApplication(app, velmora::QtProgramLook());
    velmora::qtui::QtBackend ui;
    return velmora::RunQtProgram(ui, options, title);
}
