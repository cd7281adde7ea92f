// A read whose image holds one value throughout (a chip that did not answer) still finishes and
// keeps its image, and then says so in an information box that names the likely causes. Against
// the simulated box, with the faults that make a real box read that way.

#include "SimRig.h"
#include "board/JobRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::SimRig;
using test::SimRigOptions;

const char* const kFlashCauses = "Likely causes: the flash reset jumper is still set, the cable is loose or "
                                 "not connected to the box, or the box "
                                 "has no power. Check them and read again; if the chip really ";

struct FlashCase {
    const char* name;
    bool jumper;   // the flash reset jumper left in place: no chip drives the bus
    int stuckLine; // a data line held low, or -1
    bool blank;    // both chips erased
    uint8_t ic;
    uint32_t start, len;
    const char* warning; // the box's first sentence, empty for none
    const char* ending;  // what follows "if the chip really "
};

TEST(ReadWarningSim, AFlashImageOfOneRepeatedWordFinishesAndWarns) {
    const FlashCase cases[] = {
        {"reset jumper still set", true, -1, false, IcFlashU202, 0, 0x1000,
         "Every word read from flash U202 at 0..FFF hex. is FFFF hex., as if the chip were erased or did not "
         "answer.",
         "is erased there, the image is right."},
        {"an erased range", false, -1, true, IcFlashU203, 0x1FE000, 0x2000,
         "Every word read from flash U203 at 1FE000..1FFFFF hex. is FFFF hex., as if the chip were erased or "
         "did "
         "not answer.",
         "is erased there, the image is right."},
        {"jumper set and a data line stuck low", true, 3, false, IcFlashU202, 0x800, 0x10,
         "Every word read from flash U202 at 800..80F hex. is FFF7 hex., as if the chip did not answer.",
         "holds that word throughout there, the image is right."},
        {"one word says nothing", true, -1, false, IcFlashU202, 0x1234, 2, "", ""},
        {"a real chip's contents", false, -1, false, IcFlashU202, 0, 0x1000, "", ""},
    };
    for (const FlashCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimRigOptions options;
        options.config.faults.flashResetJumper = c.jumper;
        options.config.faults.stuckLowDataLine = c.stuckLine;
        if (c.blank)
            options.u202 = options.u203 = test::BlankFlash();
        SimRig box(options);
        const std::string name = box.dir.File("read.bin");
        Job& job = box.rig->SetJob(DirRead, c.ic, c.start, c.len, name);

        FlashReadJob(box.Ctx(), 0);

        // The job did its work: finished, the image as long as asked.
        EXPECT_EQ(job.JobStatus, StatusFinished);
        EXPECT_EQ(test::ReadBytes(name).size(), c.len);
        const auto& boxes = box.rig->window.boxes;
        if (*c.warning == '\0') {
            EXPECT_TRUE(boxes.empty()) << box.rig->window.BoxTexts()[0];
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::string(c.warning) + " The image was saved in \"" + name +
                                     "\", but it is probably not the chip's contents.\r\n" + kFlashCauses +
                                     c.ending);
        EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
        EXPECT_EQ(boxes[0].caption, "");
        // Shown after the job had finished, its row redrawn.
        EXPECT_EQ(box.rig->window.rows[0][7], "finished");
    }
}

TEST(ReadWarningSim, AnEepromImageOfAllFFFinishesAndWarns) {
    struct Case {
        const char* name;
        uint8_t fill;
        uint32_t start, len;
        bool warns;
    };
    const Case cases[] = {
        {"all FF", 0xFF, 0x100, 0x40, true},
        {"one FF byte says nothing", 0xFF, 0x3FFF, 1, false},
        {"all 00 is contents", 0x00, 0, 0x40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRigOptions options;
        options.eeprom.assign(0x4000, c.fill);
        SimRig box(options);
        const std::string name = box.dir.File("ee.bin");
        Job& job = box.rig->SetJob(DirRead, IcEeprom, c.start, c.len, name);
        EepromReadJob(box.Ctx(), 0);
        EXPECT_EQ(job.JobStatus, StatusFinished);
        EXPECT_EQ(test::ReadBytes(name), std::vector<uint8_t>(c.len, c.fill));
        const auto& boxes = box.rig->window.boxes;
        if (!c.warns) {
            EXPECT_TRUE(boxes.empty()) << box.rig->window.BoxTexts()[0];
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(
            boxes[0].text,
            "Every byte read from the EEPROM at 100..13F hex. is FF hex., as if it were empty or did not "
            "answer. "
            "The image was saved in \"" +
                name +
                "\", but it is probably not the EEPROM's contents.\r\nLikely causes: the cable is loose or "
                "not "
                "connected to the box, or the box has no power. Check them and read again; if the EEPROM "
                "really is empty there, the image is right.");
        EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
    }
}

// A blank re-read (the reset jumper still set) over a good backup: the backup is kept, the image
// is saved beside it as NAME.blank (then NAME.blank-2, ...), and the job does not pass for a
// success. An earlier file that holds nothing else (missing, empty, the same value throughout)
// is replaced as before.
TEST(ReadWarningSim, ABlankReReadNeverReplacesABackupWithOtherContents) {
    struct Case {
        const char* name;
        bool earlier;                // a file NAME before the read
        std::vector<uint8_t> before; // its content
        bool kept;
    };
    const std::vector<uint8_t> backup = test::FlashBytes(test::Pattern(7), 0, 0x1000);
    std::vector<uint8_t> almostBlank(0x800, 0xFF);
    almostBlank[0x7FF] = 0xFE;
    const Case cases[] = {
        {"no earlier file", false, {}, false},
        {"an empty earlier file", true, {}, false},
        {"an earlier blank read, of another length", true, std::vector<uint8_t>(0x20, 0xFF), false},
        {"a good backup", true, backup, true},
        {"one byte differs", true, almostBlank, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRigOptions options;
        options.config.faults.flashResetJumper = true;
        SimRig box(options);
        const std::string name = box.dir.File("u202.bin");
        if (c.earlier)
            test::WriteBytes(name, c.before);
        Job& job = box.rig->SetJob(DirRead, IcFlashU202, 0, 0x1000, name);

        FlashReadJob(box.Ctx(), 0);

        const auto& boxes = box.rig->window.boxes;
        ASSERT_EQ(boxes.size(), 1u);
        const std::string head = "Every word read from flash U202 at 0..FFF hex. is FFFF hex., as if the "
                                 "chip were erased or did not answer.";
        EXPECT_EQ(boxes[0].text.rfind(head, 0), 0u) << boxes[0].text;
        if (!c.kept) {
            EXPECT_EQ(job.JobStatus, StatusFinished);
            EXPECT_EQ(test::ReadBytes(name), std::vector<uint8_t>(0x1000, 0xFF));
            EXPECT_EQ(boxes[0].icon, MsgIcon::Information);
            EXPECT_FALSE(std::filesystem::exists(name + ".blank"));
            continue;
        }
        EXPECT_EQ(job.JobStatus, StatusAborted);
        EXPECT_EQ(box.rig->window.rows[0][7], "aborted");
        EXPECT_EQ(test::ReadBytes(name), c.before);
        EXPECT_EQ(test::ReadBytes(name + ".blank"), std::vector<uint8_t>(0x1000, 0xFF));
        EXPECT_EQ(boxes[0].text, head + " \"" + name +
                                     "\" holds other contents and was kept: the new image was saved in \"" +
                                     name +
                                     ".blank\" instead, and it is probably not the chip's contents.\r\n" +
                                     kFlashCauses + "is erased there, the new image is right: use \"" + name +
                                     ".blank\" in place of \"" + name + "\".");
        EXPECT_EQ(boxes[0].icon, MsgIcon::None);

        // Read again: the first blank image is not replaced either.
        box.rig->window.boxes.clear();
        Job& again = box.rig->SetJob(DirRead, IcFlashU202, 0, 0x1000, name);
        FlashReadJob(box.Ctx(), 0);
        EXPECT_EQ(again.JobStatus, StatusAborted);
        EXPECT_EQ(test::ReadBytes(name), c.before);
        EXPECT_EQ(test::ReadBytes(name + ".blank-2"), std::vector<uint8_t>(0x1000, 0xFF));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("saved in \"" + name + ".blank-2\""), std::string::npos)
            << boxes[0].text;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(box.dir.Path()))
            files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"box", "u202.bin", "u202.bin.blank", "u202.bin.blank-2"}));
    }
}

TEST(ReadWarningSim, ABlankEepromReReadKeepsTheBackup) {
    SimRigOptions options;
    options.eeprom.assign(0x4000, 0xFF);
    SimRig box(options);
    const std::string name = box.dir.File("ee.bin");
    test::WriteBytes(name, {1, 2, 3, 4});
    Job& job = box.rig->SetJob(DirRead, IcEeprom, 0, 0x40, name);
    EepromReadJob(box.Ctx(), 0);
    EXPECT_EQ(job.JobStatus, StatusAborted);
    EXPECT_EQ(test::ReadBytes(name), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(test::ReadBytes(name + ".blank"), std::vector<uint8_t>(0x40, 0xFF));
    ASSERT_EQ(box.rig->window.boxes.size(), 1u);
    EXPECT_EQ(
        box.rig->window.boxes[0].text,
        "Every byte read from the EEPROM at 0..3F hex. is FF hex., as if it were empty or did not answer. "
        "\"" +
            name + "\" holds other contents and was kept: the new image was saved in \"" + name +
            ".blank\" instead, and it is probably not the EEPROM's contents.\r\nLikely causes: the cable is "
            "loose or not connected to the box, or the box has no power. Check them and read again; if the "
            "EEPROM really is empty there, the new image is right: use \"" +
            name + ".blank\" in place of \"" + name + "\".");
}

} // namespace
} // namespace velmora
