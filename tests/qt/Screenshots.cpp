// Screenshots of the desktop program for people to look at (scripts/screenshots.sh): the main
// window with a few jobs during a run on a simulated box (the running job's bar), the job editor,
// the port and model dialogs, the About box, the job list's context menu, the run's message boxes
// and the question before a changed list is lost, each saved as PNG into the folder
// named by VELMORA_SHOTS_DIR, with the layout report (texts that do not fit their controls).
// Not a test: it is run by the script, never by ctest.
//
//   velmora_qt_screenshots                 the shots (offscreen unless QT_QPA_PLATFORM says)
//   velmora_qt_screenshots --grab-screen F the whole screen of the display into F (for Xvfb)
//   velmora_qt_screenshots --grab-screen F X Y W H  that part of it, four times as large
//   velmora_qt_screenshots --create-box DIR a simulated box in DIR

#include "Layout.h"
#include "QtUser.h"

#include "app/qt/QtProgram.h"
#include "resources/DialogTemplates.h"
#include "sim/SimBox.h"

#include <QCursor>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace velmora::qtui::testing {
namespace {

using namespace velmora::res;

// Absolute, fixed at the first call: the program runs in a folder of its own.
std::string ShotsDir() {
    static const std::string dir = [] {
        const char* env = std::getenv("VELMORA_SHOTS_DIR");
        return std::filesystem::absolute(env && *env ? env : ".").string();
    }();
    return dir;
}

void Save(QWidget* w, const char* name) {
    const std::string path = ShotsDir() + "/" + name + ".png";
    EXPECT_TRUE(w->grab().save(QString::fromStdString(path))) << path;
    std::printf("wrote %s\n", path.c_str());
}

void Report(const QtDialogWindow& w) {
    std::ofstream out(ShotsDir() + "/layout-report.txt", std::ios::app);
    for (const Misfit& m : FindMisfits(w))
        out << MisfitLine(m, w.Template()) << "\n";
}

TEST(Screenshots, TheProgramDuringARunAndItsDialogs) {
    std::remove((ShotsDir() + "/layout-report.txt").c_str());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto oldCwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path().toStdString());
    std::ofstream("VelmoraTool.ini") << "[LPT]\nAddress=378\nCustomAddress=\n[VELMORA]\nModelcode=9F04\n";
    std::ofstream("backup.jl")
        << "[JOBLIST]\nJobCount=4\n"
           "[JOB_1]\nDir=1\nIC=1\nStartaddress=0\nLength=131072\nFilename=u202-boot.bin\n"
           "[JOB_2]\nDir=1\nIC=2\nStartaddress=0\nLength=262144\nFilename=u203-part.bin\n"
           "[JOB_3]\nDir=1\nIC=3\nStartaddress=0\nLength=16384\nFilename=eeprom.bin\n"
           "[JOB_4]\nDir=2\nIC=3\nStartaddress=256\nLength=64\nFilename=ee-patch.bin\n";
    std::ofstream("ee-patch.bin", std::ios::binary) << std::string(64, '\x5A');
    const std::string box = dir.filePath("box").toStdString();
    std::string error;
    ASSERT_TRUE(sim::Box::Create(box, error)) << error;

    QtBackend ui;
    QtUser user(ui);
    auto mainWindow = [&] { return ui.FindByTemplate(IDD_VELMORATOOL_DIALOG); };

    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        Report(w);
        Save(w.Widget(), "main-empty");
        QtUser::Click(w, IDC_PARALLELPORT);
    });
    user.OnDialog(IDD_PORT_DIALOG, [&](QtDialogWindow& w) {
        Report(w);
        Save(w.Widget(), "port-dialog");
        QtUser::Click(w, IDC_PORT_CUSTOM);
        QtUser::Type(w, IDC_PORT_CUSTOMTEXT, "2f8");
        Save(w.Widget(), "port-dialog-custom");
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) { QtUser::Click(w, IDC_VELMORATYPE); });
    user.OnDialog(IDD_MODEL_DIALOG, [&](QtDialogWindow& w) {
        Report(w);
        Save(w.Widget(), "model-dialog");
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) { QtUser::Click(w, IDC_ADDJOB); });
    user.OnDialog(IDD_JOB_DIALOG, [&](QtDialogWindow& w) {
        Report(w);
        Save(w.Widget(), "job-editor");
        QtUser::Click(w, IDC_RF_CUSTOM);
        QtUser::Type(w, IDC_RF_START, "1ffffe");
        QtUser::Type(w, IDC_RF_LENGTH, "2");
        QtUser::Type(w, IDC_RF_FILE, "/home/user/VelmoraTool/flash-u202-end.bin");
        Save(w.Widget(), "job-editor-custom");
        QtUser::Click(w, IDC_KIND_WRITEEEPROM);
        QtUser::Click(w, IDC_WE_CUSTOM);
        Save(w.Widget(), "job-editor-write-eeprom");
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) { QtUser::Click(w, IDC_LOADJOBLIST); });
    user.Then(
        [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            Save(d, "load-joblist");
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            edit->setText("backup.jl");
            QTest::keyClick(edit, Qt::Key_Return);
        },
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        auto* list = static_cast<QTreeWidget*>(w.Control(IDC_JOBLIST));
        QtUser::ClickCell(list, 1, 0);
        QCursor::setPos(list->viewport()->mapToGlobal(QtUser::CellPoint(list, 1, 0)));
        user.OnMenu([&](QMenu& menu) {
            // The menu is its own window: draw the main window with the menu laid over it.
            QPixmap shot = w.Widget()->grab();
            QPainter p(&shot);
            p.drawPixmap(w.Widget()->mapFromGlobal(menu.pos()), menu.grab());
            p.end();
            shot.save(QString::fromStdString(ShotsDir() + "/main-context-menu.png"));
            QtUser::Key(&menu, Qt::Key_Escape);
        });
        QtUser::ClickCell(list, 1, 0, Qt::RightButton);
        QtUser::Click(w, IDC_EXECUTEJOBLIST);
    });
    user.OnMessageBox([&](QMessageBox& b) {
        Save(&b, "reminder-box");
        QtUser::ClickButton(b, QMessageBox::Ok);
    });
    user.Then(
        [&] {
            Save(mainWindow()->Widget(), "main-during-run");
            QtUser::Click(*mainWindow(), IDC_ABOUT);
        },
        [&] { return mainWindow() && mainWindow()->CellProgress(IDC_JOBLIST, 1, 7) >= 300; });
    user.OnDialog(IDD_ABOUTBOX, [&](QtDialogWindow& w) {
        Report(w);
        Save(w.Widget(), "about-box");
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    user.OnMessageBox([&](QMessageBox& b) {
        Save(&b, "done-box");
        QtUser::ClickButton(b, QMessageBox::Ok);
    });
    user.OnDialog(IDD_VELMORATOOL_DIALOG, [&](QtDialogWindow& w) {
        Save(w.Widget(), "main-after-run");
        // The Delete key removes the marked job; the list is no longer the one loaded.
        auto* list = static_cast<QTreeWidget*>(w.Control(IDC_JOBLIST));
        QtUser::ClickCell(list, 3, 0);
        QtUser::Key(list, Qt::Key_Delete);
        QtUser::Key(w.Widget(), Qt::Key_Escape);
    });
    user.OnMessageBox([&](QMessageBox& b) {
        Save(&b, "close-question-box");
        QtUser::ClickButton(b, QMessageBox::Ok);
    });

    QtProgramOptions options;
    options.simFolder = box;
    EXPECT_EQ(RunQtProgram(ui, options, "VelmoraTool"), 0);
    std::filesystem::current_path(oldCwd);
}

} // namespace
} // namespace velmora::qtui::testing

int main(int argc, char** argv) {
    if ((argc == 3 || argc == 7) && std::strcmp(argv[1], "--grab-screen") == 0) {
        QGuiApplication app(argc, argv);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return 1;
        if (argc == 3)
            return screen->grabWindow(0).save(QString::fromUtf8(argv[2])) ? 0 : 1;
        // A part of the screen, drawn four times as large: a title bar's buttons, to look at.
        const int x = std::atoi(argv[3]), y = std::atoi(argv[4]), w = std::atoi(argv[5]),
                  h = std::atoi(argv[6]);
        const QPixmap part = screen->grabWindow(0, x, y, w, h);
        return part.scaled(part.size() * 4).save(QString::fromUtf8(argv[2])) ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "--create-box") == 0) {
        std::string error;
        if (velmora::sim::Box::Create(argv[2], error))
            return 0;
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    velmora::qtui::PrepareApplication(app, velmora::QtProgramLook());
    return RUN_ALL_TESTS();
}
