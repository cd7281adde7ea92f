// The rules every back end applies to a name given in the open and save dialogs.

#include "platform/dialog/FileDialog.h"
#include "platform/headless/Headless.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velmora {
namespace {

namespace fs = std::filesystem;

struct FileDialogFixture : ::testing::Test {
    void SetUp() override {
        const std::string made = test::MakeUniqueFolder("velmora_fd");
        ASSERT_FALSE(made.empty());
        folder = made;
        request.initialFolder = folder.string() + "/";
        request.defaultExtension = "jl";
        request.filter = "Joblist (*.jl)|*.jl|All Files (*.*)|*.*||";
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    dlg::FileDialogRequest request;
};

TEST_F(FileDialogFixture, FilterAndPatterns) {
    auto entries = dlg::ParseFileFilter(request.filter);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "Joblist (*.jl)");
    EXPECT_EQ(entries[0].patterns, std::vector<std::string>{"*.jl"});
    EXPECT_EQ(entries[1].patterns, std::vector<std::string>{"*.*"});
    EXPECT_TRUE(dlg::MatchesFilePattern("backup.JL", "*.jl"));
    EXPECT_FALSE(dlg::MatchesFilePattern("backup.jlx", "*.jl"));
    EXPECT_TRUE(dlg::MatchesFilePattern("README", "*.*"));
}

TEST_F(FileDialogFixture, TypedNamesGetTheFolderAndTheDefaultExtension) {
    std::string base = request.initialFolder;
    EXPECT_EQ(dlg::CompleteFileDialogPath(request, "list"), base + "list.jl");
    EXPECT_EQ(dlg::CompleteFileDialogPath(request, "list.txt"), base + "list.txt");
    EXPECT_EQ(dlg::CompleteFileDialogPath(request, "/abs/list"), "/abs/list.jl");
    EXPECT_EQ(dlg::CompleteFileDialogPath(request, "C:\\Images\\list"), "C:\\Images\\list.jl");
}

TEST_F(FileDialogFixture, HeadlessDialogRefusesMissingFoldersAndAsksBeforeOverwriting) {
    headless::HeadlessBackend ui;
    request.kind = dlg::FileDialogKind::Save;
    request.pathMustExist = true;
    request.overwritePrompt = true;
    std::ofstream(folder / "old.jl") << "[JOBLIST]\n";

    ui.Responder().QueueFileName("missing/list");
    ui.Responder().QueueFileAnswer({std::string("old"), false}); // "replace?" answered No
    ui.Responder().QueueFileName("new");
    std::string path;
    EXPECT_TRUE(ui.GetFileName(nullptr, request, path));
    EXPECT_EQ(path, request.initialFolder + "new.jl");
    const auto& record = ui.Responder().fileDialogs.back();
    EXPECT_EQ(record.refusals.size(), 1u);
    EXPECT_EQ(record.overwriteQuestions.size(), 1u);

    // The open dialog does not insist on the file, only on its folder; Cancel gives false.
    dlg::FileDialogRequest open = request;
    open.kind = dlg::FileDialogKind::Open;
    open.overwritePrompt = false;
    ui.Responder().QueueFileName("nothing-here");
    EXPECT_TRUE(ui.GetFileName(nullptr, open, path));
    EXPECT_EQ(path, open.initialFolder + "nothing-here.jl");
    ui.Responder().QueueFileCancel();
    EXPECT_FALSE(ui.GetFileName(nullptr, open, path));
    EXPECT_FALSE(ui.GetFileName(nullptr, open, path)); // nothing scripted: cancelled
}

} // namespace
} // namespace velmora
