// The image files of read jobs: a new image takes the destination's name only once complete, so
// an unfinished read never destroys the previous good backup. Devices are written in place,
// symlinks lead to the file they name, and a replaced file keeps its mode.

#include "board/TargetFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/OtherUser.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#endif

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
int ProcessIdForTest() {
    return _getpid();
}
#else
int ProcessIdForTest() {
    return static_cast<int>(getpid());
}
#endif

std::unique_ptr<IImageFile> WriteImage(const std::string& name, const std::string& bytes) {
    StdFileSystem files;
    int error = 0;
    std::unique_ptr<IImageFile> file = files.Create(name, error);
    if (file) {
        EXPECT_TRUE(file->Write(bytes.data(), bytes.size()));
    }
    return file;
}

TEST(ImageFile, AnUnfinishedImageLeavesTheOldBackupAsItWas) {
    TempFolder dir;
    dir.Write("u202.bin", "good old backup");
    {
        std::unique_ptr<IImageFile> file = WriteImage(dir.File("u202.bin"), "half a new");
        ASSERT_TRUE(file);
        // While the job runs the old backup is whole and the new image grows beside it.
        EXPECT_EQ(dir.Read("u202.bin"), "good old backup");
        EXPECT_TRUE(file->Close());
        EXPECT_EQ(file->Location(), dir.File("u202.bin.partial"));
    }
    EXPECT_EQ(dir.Read("u202.bin"), "good old backup");
    EXPECT_EQ(dir.Read("u202.bin.partial"), "half a new");

    // A process that ends without closing (a fatal scan, a signal) leaves the same two files.
    std::unique_ptr<IImageFile> dropped = WriteImage(dir.File("u202.bin"), "again");
    ASSERT_TRUE(dropped);
    dropped.reset();
    EXPECT_EQ(dir.Read("u202.bin"), "good old backup");
}

size_t FilesIn(const TempFolder& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()));
}

// Two runs reading into one name, their steps interleaved: each writes a file of its own, and
// whichever ends last leaves its whole image (or its fragment as NAME.partial), never a mix or a
// cut. A temporary file of another run (here one of this process's id, as after a crash) is
// never touched.
TEST(ImageFile, TwoRunsIntoOneNameNeverShareATemporaryFile) {
    const std::string first(0x3000, 'a'), second(0x1800, 'b');
    for (const bool firstStops : {false, true}) {
        SCOPED_TRACE(firstStops ? "the first run stops" : "both finish");
        TempFolder dir;
        dir.Write("u202.bin", "good old backup");
        const std::string stray = fs::path(fs::path(dir.File("u202.bin")).filename().string() + ".partial-" +
                                           std::to_string(ProcessIdForTest()))
                                      .string();
        dir.Write(stray, "another run's image");
        std::unique_ptr<IImageFile> a = WriteImage(dir.File("u202.bin"), first.substr(0, 0x1000));
        std::unique_ptr<IImageFile> b = WriteImage(dir.File("u202.bin"), second);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a->Location(), b->Location());
        EXPECT_NE(a->Location(), dir.File(stray));
        ASSERT_TRUE(b->Commit());
        EXPECT_EQ(dir.Read("u202.bin"), second);
        ASSERT_TRUE(a->Write(first.data() + 0x1000, first.size() - 0x1000));
        if (firstStops) {
            EXPECT_TRUE(a->Close());
            EXPECT_EQ(a->Location(), dir.File("u202.bin.partial"));
            EXPECT_EQ(dir.Read("u202.bin"), second);
            EXPECT_EQ(dir.Read("u202.bin.partial"), first);
        } else {
            ASSERT_TRUE(a->Commit());
            EXPECT_EQ(a->Location(), dir.File("u202.bin"));
            EXPECT_EQ(dir.Read("u202.bin"), first);
        }
        EXPECT_EQ(dir.Read(stray), "another run's image");
        EXPECT_EQ(FilesIn(dir), firstStops ? 3u : 2u) << "no temporary file is left";
    }
}

#ifdef _WIN32
// A backup with the read-only attribute is never replaced, though the folder takes new files.
TEST(ImageFile, AReadOnlyFileIsNeverReplaced) {
    TempFolder dir;
    dir.Write("u202.bin", "good old backup");
    ASSERT_TRUE(::SetFileAttributesA(dir.File("u202.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    StdFileSystem files;
    int error = 0;
    EXPECT_EQ(files.Create(dir.File("u202.bin"), error), nullptr);
    EXPECT_EQ(error, EACCES);
    ::SetFileAttributesA(dir.File("u202.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(dir.Read("u202.bin"), "good old backup");
    EXPECT_EQ(FilesIn(dir), 1u);
}
#endif

#ifndef _WIN32
// File modes, symlinks, devices and FIFOs: the POSIX cases.

std::string ReadAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A name as long as the folder takes (248 to 255 characters) has no room for a suffix: its
// temporary file gets a short hidden name in the same folder, and a stopped image stays there.
TEST(ImageFile, ANameAtTheLengthLimitStillGetsItsImage) {
    for (const size_t length : {248u, 250u, 255u}) {
        SCOPED_TRACE(length);
        TempFolder dir;
        const std::string name = dir.File(std::string(length - 4, 'n') + ".bin");
        std::unique_ptr<IImageFile> done = WriteImage(name, "whole image");
        ASSERT_TRUE(done);
        ASSERT_TRUE(done->Commit());
        EXPECT_EQ(done->Location(), name);
        EXPECT_EQ(ReadAll(name), "whole image");
        EXPECT_EQ(FilesIn(dir), 1u);

        std::unique_ptr<IImageFile> stopped = WriteImage(name, "half");
        ASSERT_TRUE(stopped);
        EXPECT_TRUE(stopped->Close());
        const fs::path left(stopped->Location());
        EXPECT_EQ(left.parent_path().string(), dir.Path());
        EXPECT_EQ(ReadAll(left.string()), "half");
        EXPECT_EQ(ReadAll(name), "whole image");
    }
    // A name longer than any file may have is refused before anything is written.
    TempFolder dir;
    StdFileSystem files;
    int error = 0;
    EXPECT_EQ(files.Create(dir.File(std::string(256, 'n')), error), nullptr);
    EXPECT_EQ(error, ENAMETOOLONG);
    EXPECT_EQ(FilesIn(dir), 0u);
}

// A file the user may not open for writing is never replaced, although the folder would take the
// new file: refused at the start with the system's reason, the file and folder as they were.
TEST(ImageFile, AFileTheUserMayNotWriteIsNeverReplaced) {
    struct Case {
        const char* name;
        mode_t mode;
        bool needsOtherOwner;
        bool replaced;
    };
    const Case cases[] = {
        {"read-only for everybody", 0444, false, false},
        {"writable only by its owner, another user", 0644, true, false},
        {"writable by everybody", 0666, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsOtherOwner && !test::ChecksOwner()) {
            std::printf("[ skipped  ] %s: needs a second user (run the tests as root)\n", c.name);
            continue;
        }
        TempFolder dir;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
        const std::string name = dir.File("u202.bin");
        dir.Write("u202.bin", "good old backup");
        ASSERT_EQ(chmod(name.c_str(), c.mode), 0);
        const int result = test::RunAsOtherUser([&] {
            StdFileSystem files;
            int error = 0;
            std::unique_ptr<IImageFile> file = files.Create(name, error);
            if (!file)
                return error == EACCES ? 1 : 2;
            return file->Write("blank", 5) && file->Commit() ? 0 : 3;
        });
        EXPECT_EQ(result, c.replaced ? 0 : 1);
        EXPECT_EQ(dir.Read("u202.bin"), c.replaced ? "blank" : "good old backup");
        EXPECT_EQ(FilesIn(dir), 1u);
    }
}

mode_t ModeOf(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
    return info.st_mode & 07777;
}

TEST(ImageFile, AFinishedImageReplacesTheFileAndKeepsItsMode) {
    TempFolder dir;
    dir.Write("ee.bin", "old");
    ASSERT_EQ(chmod(dir.File("ee.bin").c_str(), 0640), 0);
    dir.Write("ee.bin.partial", "stale fragment of an earlier run");
    std::unique_ptr<IImageFile> file = WriteImage(dir.File("ee.bin"), "new image");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->Commit());
    EXPECT_EQ(file->Location(), dir.File("ee.bin"));
    EXPECT_EQ(dir.Read("ee.bin"), "new image");
    EXPECT_EQ(ModeOf(dir.File("ee.bin")), 0640u);
    EXPECT_FALSE(dir.Exists("ee.bin.partial"));
}

TEST(ImageFile, ASymlinkIsFollowedToTheFileItNames) {
    TempFolder dir;
    fs::create_directory(dir.File("images"));
    dir.Write("images/u203.bin", "old");
    fs::create_symlink("images/u203.bin", dir.File("latest.bin"));
    fs::create_symlink("images/new.bin", dir.File("dangling.bin"));
    for (const char* link : {"latest.bin", "dangling.bin"}) {
        SCOPED_TRACE(link);
        std::unique_ptr<IImageFile> file = WriteImage(dir.File(link), "fresh");
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->Commit());
        EXPECT_TRUE(fs::is_symlink(dir.File(link)));
        EXPECT_EQ(dir.Read(link), "fresh");
        EXPECT_EQ(file->Location(), fs::path(FollowSymlinks(dir.File(link))).lexically_normal().string());
    }
    EXPECT_EQ(dir.Read("images/u203.bin"), "fresh");
    EXPECT_EQ(dir.Read("images/new.bin"), "fresh");
    EXPECT_FALSE(dir.Exists("latest.bin.partial"));
}

#ifndef _WIN32
// Linux device nodes: under Windows (Wine) the names are ordinary paths, and the test would write
// files into the machine's /dev.
TEST(ImageFile, ADeviceIsWrittenInPlaceAndNeverRenamed) {
    // /dev/null takes everything; /dev/full refuses it, which aborts the job instead. A stray
    // NAME.partial left in /dev by something else does not count against this test.
    const bool strayBefore[2] = {fs::exists("/dev/null.partial"), fs::exists("/dev/full.partial")};
    std::unique_ptr<IImageFile> null = WriteImage("/dev/null", std::string(0x4000, 'x'));
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->Commit());
    EXPECT_EQ(null->Location(), "/dev/null");
    std::unique_ptr<IImageFile> full = WriteImage("/dev/full", "x");
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->Commit());
    EXPECT_EQ(full->ErrorText(), "No space left on device");
    int i = 0;
    for (const char* device : {"/dev/null", "/dev/full"}) {
        EXPECT_TRUE(fs::is_character_file(device)) << device;
        if (!strayBefore[i++]) {
            EXPECT_FALSE(fs::exists(std::string(device) + ".partial")) << device;
        }
    }
}
#endif

TEST(ImageFile, AFolderThatTakesNoNewFileRefusesTheImageAndKeepsTheBackup) {
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder";
    TempFolder dir;
    fs::create_directory(dir.File("locked"));
    dir.Write("locked/u202.bin", "good old backup");
    ASSERT_EQ(chmod(dir.File("locked").c_str(), 0555), 0);
    StdFileSystem files;
    int error = 0;
    EXPECT_EQ(files.Create(dir.File("locked/u202.bin"), error), nullptr);
    EXPECT_EQ(error, EACCES);
    chmod(dir.File("locked").c_str(), 0755);
    EXPECT_EQ(dir.Read("locked/u202.bin"), "good old backup");
    EXPECT_FALSE(dir.Exists("locked/u202.bin.partial"));
}

TEST(ImageFile, ASourceMustBeARegularFile) {
    TempFolder dir;
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    StdFileSystem files;
    for (const std::string& name : {std::string("/dev/zero"), dir.File("fifo"), dir.Path()}) {
        uint64_t length = 0;
        // Refused at once: neither read for ever nor waited on for a writer.
        EXPECT_EQ(files.OpenRead(name, length), nullptr) << name;
    }
    dir.Write("image.bin", "abcd");
    uint64_t length = 0;
    EXPECT_NE(files.OpenRead(dir.File("image.bin"), length), nullptr);
    EXPECT_EQ(length, 4u);
}

#endif

} // namespace
} // namespace velmora::test
