// The EEPROM jobs end to end against the simulated box's I2C EEPROM: page writes that never
// cross a page end, acknowledge polling, one sequential read, and the bus conditions on the wire.

#include "FakeFiles.h"
#include "SimRig.h"
#include "board/JobRoutines.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::SimRig;
using test::SimRigOptions;

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// Both EEPROM jobs redraw their row and drain the queue at every address that is a multiple of 16.
int MultiplesOf16(uint32_t start, uint32_t len) {
    int n = 0;
    for (uint32_t a = start; a < start + len; ++a)
        n += a % 16 == 0;
    return n;
}

struct Range {
    const char* name;
    uint32_t start, len;
    uint64_t pages, starts, stops;
};

void WriteThenRead(const Range& r) {
    SCOPED_TRACE(r.name);
    SimRigOptions options;
    options.eeprom = Bytes(0x4000, 1);
    SimRig box(options);
    const std::vector<uint8_t> data = Bytes(r.len, 2);
    const std::string source = box.dir.File("in.bin");
    test::WriteBytes(source, data);

    Job& job = box.rig->SetJob(DirWrite, IcEeprom, r.start, r.len, source);
    const sim::Counters before = box.Now();
    const int drainsBefore = box.rig->window.drains;
    EepromWriteJob(box.Ctx(), 0);
    EXPECT_EQ(box.rig->window.drains - drainsBefore, MultiplesOf16(r.start, r.len));
    ASSERT_TRUE(box.rig->window.boxes.empty()) << box.rig->window.BoxTexts()[0];
    EXPECT_EQ(job.JobStatus, StatusFinished);
    EXPECT_EQ(job.RemBytes, 0u);
    EXPECT_EQ(job.RemSec, 0u);
    EXPECT_EQ(box.Box().LatchValue(), 0x32);
    EXPECT_EQ(box.Now().eepromPages - before.eepromPages, r.pages);
    EXPECT_EQ(box.Now().i2cStarts - before.i2cStarts, r.starts);
    EXPECT_EQ(box.Now().i2cStops - before.i2cStops, r.stops);
    for (uint32_t a = 0; a < 0x4000; ++a) {
        const bool inRange = a >= r.start && a < r.start + r.len;
        ASSERT_EQ(box.Box().EepromByte(a), inRange ? data[a - r.start] : options.eeprom[a]) << std::hex << a;
    }

    // Reading the range back: one address phase, a repeated start, one stop at the end.
    const std::string dest = box.dir.File("out.bin");
    box.rig->SetJob(DirRead, IcEeprom, r.start, r.len, dest);
    const sim::Counters beforeRead = box.Now();
    box.Box().AdvanceTime(20000000); // let the last page write finish
    const int drainsBeforeRead = box.rig->window.drains;
    EepromReadJob(box.Ctx(), 0);
    EXPECT_EQ(box.rig->window.drains - drainsBeforeRead, MultiplesOf16(r.start, r.len));
    ASSERT_TRUE(box.rig->window.boxes.empty()) << box.rig->window.BoxTexts()[0];
    EXPECT_EQ(box.rig->JobZero().JobStatus, StatusFinished);
    EXPECT_EQ(test::ReadBytes(dest), data);
    EXPECT_EQ(box.Now().i2cStarts - beforeRead.i2cStarts, 2u);
    EXPECT_EQ(box.Now().i2cStops - beforeRead.i2cStops, 1u);
    EXPECT_EQ(box.Now().i2cNacks - beforeRead.i2cNacks, 1u); // the last byte only
    box.ExpectNoViolations();
}

TEST(EepromJobsSim, WritesByPagesAndReadsBackSequentially) {
    const Range ranges[] = {
        // 0x3FFF ends a page: opened, sent, closed at once; no second stop at the end.
        {"one byte at 3FFF", 0x3FFF, 1, 1, 1, 1},
        // 0x3E, 0x3F | 0x40, 0x41: two transfers, each with its own acknowledge polling.
        {"3E, four bytes", 0x3E, 4, 2, 2, 2},
        {"one byte mid-page", 0x1234, 1, 1, 1, 1},
        {"across three pages", 0x3F0, 0x60, 3, 3, 3},
    };
    for (const Range& r : ranges)
        WriteThenRead(r);
}

TEST(EepromJobsSim, LongWholeEeprom) {
    WriteThenRead({"whole EEPROM", 0, 0x4000, 0x100, 0x100, 0x100});
}

TEST(EepromJobsSim, ReadOfOneByteNotAcknowledgesItAndStops) {
    SimRigOptions options;
    options.eeprom = Bytes(0x4000, 3);
    SimRig box(options);
    const std::string dest = box.dir.File("one.bin");
    box.rig->SetJob(DirRead, IcEeprom, 0x2000, 1, dest);
    const sim::Counters before = box.Now();
    EepromReadJob(box.Ctx(), 0);
    EXPECT_EQ(test::ReadBytes(dest), std::vector<uint8_t>{options.eeprom[0x2000]});
    EXPECT_EQ(box.Now().i2cNacks - before.i2cNacks, 1u);
    EXPECT_EQ(box.Now().i2cStops - before.i2cStops, 1u);
    EXPECT_EQ(box.Now().eepromBytesRead - before.eepromBytesRead, 1u);
    box.ExpectNoViolations();
}

TEST(EepromJobsSim, AcknowledgePollingGivesUpAfterTwentyRefusals) {
    struct Case {
        uint32_t refusals;
        bool write;
        bool finishes;
        uint64_t starts, stops; // before the first data byte, or in all on failure
    };
    const Case cases[] = {
        {19, true, true, 20, 19 + 1}, // refused 19 times, taken on the 20th; one stop at the page end
        {20, true, false, 20, 21},    // every attempt refused: 20 stops and one more
        {1, false, false, 1, 1},      // the read job tries once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.refusals << (c.write ? " write" : " read"));
        SimRigOptions options;
        options.config.faults.eepromBusyRefusals = c.refusals;
        SimRig box(options);
        const std::string name = box.dir.File("ee.bin");
        test::WriteBytes(name, {0x5A});
        Job& job = box.rig->SetJob(c.write ? DirWrite : DirRead, IcEeprom, 0x100, 1, name);
        const sim::Counters before = box.Now();
        (c.write ? EepromWriteJob : EepromReadJob)(box.Ctx(), 0);
        EXPECT_EQ(box.Now().i2cStarts - before.i2cStarts, c.starts);
        EXPECT_EQ(box.Now().i2cStops - before.i2cStops, c.stops);
        if (c.finishes) {
            EXPECT_TRUE(box.rig->window.boxes.empty());
            EXPECT_EQ(job.JobStatus, StatusFinished);
            EXPECT_EQ(box.Box().EepromByte(0x100), 0x5A);
        } else {
            EXPECT_EQ(box.rig->window.BoxTexts(),
                      (std::vector<std::string>{"no ACK from EEPROM (Device address)"}));
            EXPECT_EQ(job.JobStatus, StatusAborted);
        }
        box.ExpectNoViolations();
    }
}

TEST(EepromJobsSim, MissingEepromAbortsBothJobsWithTheBusLeftIdle) {
    for (bool write : {true, false}) {
        SCOPED_TRACE(write ? "write" : "read");
        SimRigOptions options;
        options.config.faults.eepromMissing = true;
        SimRig box(options);
        const std::string name = box.dir.File("ee.bin");
        test::WriteBytes(name, {1, 2, 3});
        Job& job = box.rig->SetJob(write ? DirWrite : DirRead, IcEeprom, 0, 3, name);
        (write ? EepromWriteJob : EepromReadJob)(box.Ctx(), 0);
        EXPECT_EQ(box.rig->window.BoxTexts(),
                  (std::vector<std::string>{"no ACK from EEPROM (Device address)"}));
        EXPECT_EQ(job.JobStatus, StatusAborted);
        box.ExpectNoViolations();
    }
}

TEST(EepromJobsSim, DestinationWriteErrorEndsTheTransferAndAborts) {
    SimRig box;
    test::FakeFiles files;
    files.writeLimit = 0x20; // the 0x21st byte cannot be written
    box.Ctx().files = &files;
    const std::string name = box.dir.File("ee.bin");
    box.rig->SetJob(DirRead, IcEeprom, 0, 0x40, name);
    const sim::Counters before = box.Now();
    EepromReadJob(box.Ctx(), 0);
    ASSERT_EQ(box.rig->window.boxes.size(), 1u);
    EXPECT_EQ(box.rig->window.boxes[0].text.rfind("Error writing destinationfile \"" + name + "\".", 0), 0u);
    EXPECT_EQ(box.rig->JobZero().JobStatus, StatusAborted);
    EXPECT_EQ(test::ReadBytes(name + ".partial").size(), 0x20u);
    // The EEPROM was released with a not-acknowledged byte and a stop: the bus is idle again.
    EXPECT_EQ(box.Now().i2cStops - before.i2cStops, 1u);
    EXPECT_EQ(box.Now().i2cNacks - before.i2cNacks, 1u);
    box.ExpectNoViolations();
}

} // namespace
} // namespace velmora
