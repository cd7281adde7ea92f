// The job routines' own checks and file failures, driven through a scan-level fake so that each
// case can set exactly the codes, protection and file services it needs. Everything that needs a
// real chip or EEPROM is in the *SimTest files.

#include "FakeFiles.h"
#include "ScanFake.h"
#include "TargetRig.h"
#include "board/Flash.h"
#include "board/JobRoutines.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <functional>
#include <map>

namespace velmora {
namespace {

using test::FakeFiles;
using test::ScanFake;
using test::TargetRig;
using test::TempFolder;

struct FakeRig {
    ScanFake* fake;
    TargetRig rig;
    FakeFiles files;
    FakeRig() : fake(new ScanFake), rig(std::unique_ptr<ICable>(fake)) { rig.ctx.files = &files; }
};

// Protection words and codes seen in identification mode.
struct ChipAnswers {
    uint16_t manufacturer = 0x001F;
    uint16_t device = 0x00C0;
    std::map<int, uint16_t> protection; // sector -> word; absent = 0
    uint16_t Word(uint32_t w) const {
        if (w == 0)
            return manufacturer;
        if (w == 1)
            return device;
        for (int i = 0; i < kSectorCount; ++i)
            if (w == kSectorMap[static_cast<size_t>(i)].start / 2 + 2) {
                auto it = protection.find(i);
                return it == protection.end() ? 0 : it->second;
            }
        return 0xFFFF;
    }
};

void ExpectAborted(TargetRig& rig, const std::string& message) {
    EXPECT_EQ(rig.window.BoxTexts(), (std::vector<std::string>{message}));
    EXPECT_EQ(rig.JobZero().JobStatus, StatusAborted);
    EXPECT_EQ(rig.window.RowCount(), 1); // all rows redrawn
}

TEST(FlashReadJobChecks, InvalidIcTouchesNoFileAndNoPins) {
    FakeRig setup;
    TempFolder dir;
    setup.rig.SetJob(DirRead, IcEeprom, 0, 2, dir.File("out.bin"));
    FlashReadJob(setup.rig.ctx, 0);
    ExpectAborted(setup.rig, "invalid IC type");
    EXPECT_EQ(setup.files.creates, 0);
    EXPECT_TRUE(setup.fake->scans.empty());
}

TEST(FlashReadJobChecks, UncreatableDestinationAbortsBeforeAnyExchange) {
    FakeRig setup;
    TempFolder dir;
    const std::string name = dir.File("no-such-folder/out.bin");
    setup.rig.SetJob(DirRead, IcFlashU202, 0, 2, name);
    FlashReadJob(setup.rig.ctx, 0);
    ExpectAborted(
        setup.rig,
        "Error creating destinationfile \"" + name +
            "\".\r\nNo such file or directory: the folder does not exist. Create it or choose another "
            "file.");
    EXPECT_TRUE(setup.fake->scans.empty());
}

// A job without a file name is refused before anything is created (no hidden ".partial" file in
// the working folder) and before any exchange.
TEST(ReadJobChecks, AnEmptyOrBlankFileNameIsRefusedAtTheStart) {
    for (const char* name : {"", " ", " \t "}) {
        for (const uint8_t ic : {IcFlashU202, IcEeprom}) {
            SCOPED_TRACE(std::string("\"") + name + "\" ic " + std::to_string(ic));
            FakeRig setup;
            setup.rig.SetJob(DirRead, ic, 0, 2, name);
            (ic == IcEeprom ? EepromReadJob : FlashReadJob)(setup.rig.ctx, 0);
            ExpectAborted(setup.rig,
                          "Error creating destinationfile \"" + std::string(name) +
                              "\".\r\nThe job has no file name: edit the job and give the name of the image "
                              "file.");
            EXPECT_EQ(setup.files.creates, 0);
            EXPECT_EQ(setup.fake->scans.size(), ic == IcEeprom ? 4u : 0u); // the EEPROM's latch write only
        }
    }
}

TEST(FlashReadJobChecks, WriteErrorMidwayStopsTheReadNamesTheFileAndIsNotFinished) {
    FakeRig setup;
    test::AttachFlashBus(*setup.fake, [](uint32_t w) { return static_cast<uint16_t>(w); });
    TempFolder dir;
    const std::string name = dir.File("out.bin");
    setup.files.writeLimit = 0x1000;
    setup.rig.SetJob(DirRead, IcFlashU203, 0, 0x4000, name);
    FlashReadJob(setup.rig.ctx, 0);
    ASSERT_EQ(setup.rig.window.boxes.size(), 1u);
    EXPECT_EQ(setup.rig.window.boxes[0].text.rfind(
                  "Error writing destinationfile \"" + name + "\".\r\nInput/output error", 0),
              0u)
        << setup.rig.window.boxes[0].text;
    EXPECT_EQ(setup.rig.JobZero().JobStatus, StatusAborted);
    // The words between two progress points are read as one batch before they are written: two
    // priming exchanges and three batches of 0x400 words, the third holding the word whose write
    // failed. Reads only; nothing after that batch.
    EXPECT_EQ(setup.fake->scans.size(), 2u + 3 * 0x400);
    // What was written is kept as NAME.partial (closed, flushed); NAME itself was never made, so
    // nothing short passes for a whole image.
    EXPECT_EQ(test::ReadBytes(name + ".partial").size(), 0x1000u);
    EXPECT_FALSE(std::filesystem::exists(name));
}

#ifndef _WIN32
// Linux device nodes: under Windows (Wine) the name is an ordinary path, and the test would write
// a file into the machine's /dev.
TEST(FlashReadJobChecks, DiskFullAbortsWithTheSystemReason) {
    // /dev/full accepts the open and fails every flush; small reads only fail at the close.
    for (uint32_t len : {2u, 0x4000u}) {
        FakeRig setup;
        setup.rig.ctx.files = nullptr; // the real files
        setup.rig.SetJob(DirRead, IcFlashU202, 0, len, "/dev/full");
        FlashReadJob(setup.rig.ctx, 0);
        ASSERT_EQ(setup.rig.window.boxes.size(), 1u) << len;
        const std::string& text = setup.rig.window.boxes[0].text;
        EXPECT_EQ(text.rfind("Error writing destinationfile \"/dev/full\".", 0), 0u) << text;
        EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
        EXPECT_EQ(setup.rig.JobZero().JobStatus, StatusAborted) << len;
    }
}
#endif

struct WriteCheckCase {
    const char* name;
    uint32_t start, len;
    ChipAnswers chip;
    enum class File { Missing, Exact, OneShort } file = File::Exact;
    std::function<void(FakeFiles&)> tweak;
    std::string message; // %s = the file name
    size_t scans;        // exchanges before the failure
};

constexpr size_t kIdentifyExchanges = 149;

std::vector<WriteCheckCase> WriteCheckCases() {
    ChipAnswers ok;
    ChipAnswers bootProtected = ok, firmwareProtected = ok, lowByteOnly = ok;
    bootProtected.protection[9] = 0x0001;
    firmwareProtected.protection[10] = 0x0001;
    lowByteOnly.protection[5] = 0x0100;
    ChipAnswers ff1f = ok, man01 = ok, devC1 = ok;
    ff1f.manufacturer = 0xFF1F;
    man01.manufacturer = 0x0001;
    devC1.device = 0x00C1;
    using F = WriteCheckCase::File;
    const std::string lengthWrong =
        "Error: The length of sourcefile \"%s\" is wrong.\r\nFile length: 1FFFF hex.\r\nExpected "
        "length: 20000 hex.";
    return {
        {"end past the chip", 0x1F0000, 0x20000, ok, F::Exact, nullptr, "Error: Invalid endaddress", 0},
        {"start near 4 GB wraps", 0xFFFFFFF0u, 0x20, ok, F::Exact, nullptr, "Error: Invalid endaddress", 0},
        {"cuts a sector", 0x100, 0x2000, ok, F::Exact, nullptr,
         "Error: The range 100 hex. to 2100 hex. does not cover whole flash sectors.", 0},
        {"manufacturer FF1F in full", 0, 0x20000, ff1f, F::Exact, nullptr,
         "Error: Your flash manufacturer ID (FF1F hex.) is not supported.", kIdentifyExchanges},
        {"manufacturer 01", 0, 0x20000, man01, F::Exact, nullptr,
         "Error: Your flash manufacturer ID (01 hex.) is not supported.", kIdentifyExchanges},
        {"device C1", 0, 0x20000, devC1, F::Exact, nullptr,
         "Error: Your flash device ID (C1 hex.) is not supported.", kIdentifyExchanges},
        {"boot protected, boot job", 0, 0x20000, bootProtected, F::Exact, nullptr,
         "Error: Your flash (Bootloadersection) is write protected.", kIdentifyExchanges},
        {"boot protected, whole chip", 0, 0x200000, bootProtected, F::Exact, nullptr,
         "Error: Your flash (Bootloadersection) is write protected.", kIdentifyExchanges},
        {"boot protected, firmware job goes on", 0x20000, 0x1E0000, bootProtected, F::Missing, nullptr,
         "Error opening sourcefile \"%s\".", kIdentifyExchanges},
        {"firmware protected, whole chip", 0, 0x200000, firmwareProtected, F::Exact, nullptr,
         "Error: Your flash (Firmwaresection) is write protected.", kIdentifyExchanges},
        {"firmware protected, boot job goes on", 0, 0x20000, firmwareProtected, F::Missing, nullptr,
         "Error opening sourcefile \"%s\".", kIdentifyExchanges},
        {"protection high byte ignored", 0, 0x20000, lowByteOnly, F::Missing, nullptr,
         "Error opening sourcefile \"%s\".", kIdentifyExchanges},
        {"file one byte short", 0, 0x20000, ok, F::OneShort, nullptr, lengthWrong, kIdentifyExchanges},
        {"no memory", 0, 0x20000, ok, F::Exact, [](FakeFiles& fs) { fs.failAllocate = true; },
         "Error: Alloc 200000 hex. bytes.", kIdentifyExchanges},
        {"short read", 0, 0x20000, ok, F::Exact, [](FakeFiles& fs) { fs.shortReadBy = 1; },
         "Error reading 20000 hex. bytes from sourcefile \"%s\".\r\nOnly 1FFFF hex. bytes are returned.",
         kIdentifyExchanges},
    };
}

std::string WithName(std::string message, const std::string& name) {
    size_t at = message.find("%s");
    if (at != std::string::npos)
        message.replace(at, 2, name);
    return message;
}

TEST(FlashWriteJobChecks, EveryCheckFailsWithItsMessageBeforeTheChipIsTouched) {
    for (const WriteCheckCase& c : WriteCheckCases()) {
        SCOPED_TRACE(c.name);
        FakeRig setup;
        const ChipAnswers chip = c.chip;
        test::AttachFlashBus(*setup.fake, [chip](uint32_t w) { return chip.Word(w); });
        if (c.tweak)
            c.tweak(setup.files);
        TempFolder dir;
        const std::string name = dir.File("image.bin");
        if (c.file != WriteCheckCase::File::Missing)
            test::WriteBytes(name, std::vector<uint8_t>(
                                       c.file == WriteCheckCase::File::OneShort ? c.len - 1 : c.len, 0x00));
        setup.rig.SetJob(DirWrite, IcFlashU202, c.start, c.len, name);
        FlashWriteJob(setup.rig.ctx, 0);
        ExpectAborted(setup.rig, WithName(c.message, name));
        EXPECT_EQ(setup.fake->scans.size(), c.scans);
        EXPECT_EQ(setup.rig.JobZero().RemBytes, c.len); // untouched until programming starts
    }
}

TEST(EepromJobChecks, FileFailuresAbortAfterTheLatchWriteWithNoI2cTraffic) {
    struct Case {
        const char* name;
        bool write;
        int fileBytes; // -1 = no file
        std::string message;
    };
    const Case cases[] = {
        {"write: missing source", true, -1, "Error opening sourcefile \"%s\"."},
        {"write: wrong length", true, 3,
         "Error: The length of sourcefile \"%s\" is wrong.\r\nFile length: 3 hex.\r\nExpected length: 4 "
         "hex."},
        {"read: destination cannot be created", false, -1,
         "Error creating destinationfile \"%s\".\r\nNo such file or directory: the folder does not exist. "
         "Create it "
         "or choose another file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRig setup;
        TempFolder dir;
        std::string name = c.write ? dir.File("ee.bin") : dir.File("missing/ee.bin");
        if (c.fileBytes >= 0)
            test::WriteBytes(name, std::vector<uint8_t>(static_cast<size_t>(c.fileBytes), 0x11));
        setup.rig.SetJob(c.write ? DirWrite : DirRead, IcEeprom, 0x10, 4, name);
        (c.write ? EepromWriteJob : EepromReadJob)(setup.rig.ctx, 0);
        ExpectAborted(setup.rig, WithName(c.message, name));
        EXPECT_EQ(setup.fake->scans.size(), 4u); // the latch write only
    }
}

TEST(EepromJobChecks, SourceYieldingFewerBytesThanItsLengthStopsTheTransferFirst) {
    FakeRig setup;
    setup.fake->capture = [](int) { return static_cast<uint8_t>(0); }; // every byte acknowledged
    TempFolder dir;
    const std::string name = dir.File("ee.bin");
    test::WriteBytes(name, {1, 2, 3, 4});
    setup.files.shortReadBy = 1; // every one-byte read returns nothing
    setup.rig.SetJob(DirWrite, IcEeprom, 0, 4, name);
    EepromWriteJob(setup.rig.ctx, 0);
    ExpectAborted(setup.rig, "Sourcefile \"" + name + "\" is to short.");
    // latch 4, safe image 1, start 3 + three bytes 84, then the stop 3.
    EXPECT_EQ(setup.fake->scans.size(), 4u + 1 + 3 + 84 + 3);
    const BsrImage& last = setup.fake->scans.back().tdi;
    EXPECT_EQ(last[kCellScl], 1);
    EXPECT_EQ(last[kCellSdaEnable], 0); // bus left idle
}

TEST(EepromJobChecks, NobodyAnsweringTheDeviceAddress) {
    // SDA floats high: the write job tries 20 times (start, byte, stop each) and stops once more;
    // the read job tries once.
    for (bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        FakeRig setup;
        setup.fake->capture = [](int) { return static_cast<uint8_t>(1); };
        TempFolder dir;
        const std::string name = dir.File("ee.bin");
        test::WriteBytes(name, {1, 2});
        setup.rig.SetJob(write ? DirWrite : DirRead, IcEeprom, 0, 2, name);
        (write ? EepromWriteJob : EepromReadJob)(setup.rig.ctx, 0);
        ExpectAborted(setup.rig, "no ACK from EEPROM (Device address)");
        const size_t attempt = 3 + 28 + 3;
        EXPECT_EQ(setup.fake->scans.size(), write ? 4u + 1 + 20 * attempt + 3 : 4u + 1 + attempt);
    }
}

} // namespace
} // namespace velmora
