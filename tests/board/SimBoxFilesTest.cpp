// The simulated box's own files are never a job's file: a read into one would replace the chip's
// image under the running box (and a shorter image leaves a box that no longer opens), a write
// from one reads a file that changes as the box is written. Files are told apart by identity,
// so a link or another spelling of the path is refused too, and a copy is an ordinary file.

#include "SimRig.h"
#include "board/JobRoutines.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::SimRig;

struct FileCase {
    const char* name;
    uint8_t dir, ic;
    uint32_t start, len;
    const char* file; // as the job names it, relative to the test folder
    const char* link; // when set: `file` is made a symbolic ("s") or hard ("h") link to this box file
    const char* role; // what the message says the file is
};

TEST(SimBoxFiles, AJobOnOneOfTheBoxsOwnFilesIsRefusedAndTheBoxKeepsIt) {
    const FileCase cases[] = {
        {"read into the chip's image", DirRead, IcFlashU202, 0, 0x100, "box/U202.bin", nullptr,
         "image of flash U202"},
        {"read into another spelling of it", DirRead, IcFlashU203, 0, 0x2000, "box/../box/./U203.bin",
         nullptr, "image of flash U203"},
        {"read of the EEPROM into its image", DirRead, IcEeprom, 0, 0x40, "box/EEPROM.bin", nullptr,
         "image of the EEPROM"},
        {"read into the box's settings", DirRead, IcEeprom, 0, 0x40, "box/Box.ini", nullptr,
         "configuration file"},
#ifndef _WIN32
        {"read into a symbolic link to an image", DirRead, IcFlashU202, 0, 0x100, "link.bin", "sU203.bin",
         "image of flash U203"},
        {"read into a hard link to an image", DirRead, IcEeprom, 0, 0x40, "hard.bin", "hEEPROM.bin",
         "image of the EEPROM"},
#endif
        {"write from an image", DirWrite, IcFlashU203, 0, 0x200000, "box/U202.bin", nullptr,
         "image of flash U202"},
        {"write of the EEPROM from its image", DirWrite, IcEeprom, 0, 0x4000, "box/EEPROM.bin", nullptr,
         "image of the EEPROM"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig box;
        const std::string folder = box.dir.File("box");
        if (c.link) {
            const fs::path target = fs::path(folder) / (c.link + 1);
            if (c.link[0] == 's')
                fs::create_symlink(target, box.dir.File(c.file));
            else
                fs::create_hard_link(target, box.dir.File(c.file));
        }
        std::map<std::string, std::vector<uint8_t>> before;
        for (const char* own : {"U202.bin", "U203.bin", "EEPROM.bin"})
            before[own] = test::ReadBytes(folder + "/" + own);
        const std::string name = box.dir.File(c.file);
        Job& job = box.rig->SetJob(c.dir, c.ic, c.start, c.len, name);
        const sim::Counters countersBefore = box.Now();

        if (c.dir == DirRead)
            c.ic == IcEeprom ? EepromReadJob(box.Ctx(), 0) : FlashReadJob(box.Ctx(), 0);
        else
            c.ic == IcEeprom ? EepromWriteJob(box.Ctx(), 0) : FlashWriteJob(box.Ctx(), 0);

        EXPECT_EQ(job.JobStatus, StatusAborted);
        const std::string reason = std::string("It is the ") + c.role + " of the simulated box in " + folder +
                                   ", which the box uses while it runs. ";
        const std::string expected = c.dir == DirRead ? "Error creating destinationfile \"" + name +
                                                            "\".\r\n" + reason + "Choose another file."
                                                      : "Error opening sourcefile \"" + name + "\".\r\n" +
                                                            reason + "Copy it and write from the copy.";
        EXPECT_EQ(box.rig->window.BoxTexts(), std::vector<std::string>{expected});
        // No chip was read (a flash write identifies its chip first) or changed, no file of the
        // box changed, no fragment was left beside the file.
        const sim::Counters& now = box.Now();
        for (int chip : {0, 1}) {
            if (c.dir == DirRead) {
                EXPECT_EQ(now.chip[chip].readCycles, countersBefore.chip[chip].readCycles);
            }
            EXPECT_EQ(now.chip[chip].eraseCommands, countersBefore.chip[chip].eraseCommands);
            EXPECT_EQ(now.chip[chip].programCommands, countersBefore.chip[chip].programCommands);
        }
        EXPECT_EQ(now.i2cStarts, countersBefore.i2cStarts);
        for (const auto& [own, bytes] : before)
            EXPECT_EQ(test::ReadBytes(folder + "/" + own), bytes) << own;
        EXPECT_FALSE(fs::exists(name + ".partial"));
        box.ExpectNoViolations();
    }
}

TEST(SimBoxFiles, ACopyOfAnImageOrAFileOfTheSameNameElsewhereIsAnOrdinaryFile) {
    SimRig box;
    const std::string folder = box.dir.File("box");
    const std::string copy = box.dir.File("U202.bin"); // the same name, in another folder
    fs::copy_file(folder + "/U202.bin", copy);
    const std::vector<uint8_t> chip = test::ReadBytes(copy);

    box.rig->SetJob(DirRead, IcFlashU202, 0, 0x1000, copy);
    FlashReadJob(box.Ctx(), 0);
    EXPECT_EQ(box.rig->JobZero().JobStatus, StatusFinished);
    EXPECT_EQ(test::ReadBytes(copy), std::vector<uint8_t>(chip.begin(), chip.begin() + 0x1000));

    // Writing U203's first sector from a copy of U202's is an ordinary write.
    const std::string source = box.dir.File("u202-copy.bin");
    const std::vector<uint8_t> sector(chip.begin(), chip.begin() + 0x2000);
    test::WriteBytes(source, sector);
    box.rig->SetJob(DirWrite, IcFlashU203, 0, 0x2000, source);
    FlashWriteJob(box.Ctx(), 0);
    ASSERT_EQ(box.rig->JobZero().JobStatus, StatusFinished) << box.rig->window.BoxTexts().back();
    const std::vector<uint8_t> u203 = test::ReadBytes(folder + "/U203.bin");
    EXPECT_EQ(std::vector<uint8_t>(u203.begin(), u203.begin() + 0x2000), sector);
    box.ExpectNoViolations();
}

} // namespace
} // namespace velmora
