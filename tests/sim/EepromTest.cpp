// The I2C EEPROM at bit level, driven by an I2C master made of boundary-scan exchanges.
#include "SimHarness.h"

namespace velmora::sim::test {
namespace {

int Count(const Box& box, ViolationKind kind) {
    int n = 0;
    for (const Violation& v : box.Violations())
        n += v.kind == kind;
    return n;
}

struct I2cBench {
    BoxFolder folder;
    std::unique_ptr<Box> box;
    Master m;
    explicit I2cBench(const Config& config = Config{}) : folder(config), box(folder.Open()), m(*box) {
        m.EnterExtest();
        m.LatchWrite(0x32);
    }
    // Start, device address, two address bytes: true when all three were acknowledged.
    bool Address(uint16_t a) {
        m.Start();
        return m.SendByte(0xA0) && m.SendByte(static_cast<uint8_t>(a >> 8)) &&
               m.SendByte(static_cast<uint8_t>(a));
    }
    bool WritePage(uint16_t a, const std::vector<uint8_t>& bytes) {
        if (!Address(a)) {
            m.Stop();
            return false;
        }
        for (uint8_t v : bytes)
            if (!m.SendByte(v))
                return false;
        m.Stop();
        return true;
    }
    // Polls until the EEPROM acknowledges its address again; returns the attempts refused.
    int WaitReady() {
        int refused = 0;
        for (;;) {
            m.Start();
            const bool ack = m.SendByte(0xA0);
            m.Stop();
            if (ack)
                return refused;
            ++refused;
            if (refused > 1000)
                return refused;
        }
    }
    std::vector<uint8_t> RandomRead(uint16_t a, size_t n) {
        std::vector<uint8_t> out;
        if (!Address(a))
            return out;
        m.Start(); // repeated start
        if (!m.SendByte(0xA1))
            return out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(m.ReadByte(i + 1 == n));
        m.Stop();
        return out;
    }
};

TEST(SimEeprom, PageWriteThenBusyThenReadBack) {
    // A bit-banged exchange costs about 1 ms of simulated time, a byte about 28 ms: stretch the
    // write cycle so that polling sees it.
    Config slow;
    slow.timing.eepromWriteUs = 200'000;
    I2cBench b(slow);
    ASSERT_TRUE(b.WritePage(0x0140, {0x11, 0x22, 0x33}));
    EXPECT_EQ(b.box->EepromByte(0x140), 0x11);
    EXPECT_EQ(b.box->EepromByte(0x142), 0x33);
    // The internal write cycle (5 ms) refuses the address; each refused poll is one start,
    // nine clocks and a stop.
    const int refused = b.WaitReady();
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 1000);
    EXPECT_EQ(b.RandomRead(0x0140, 3), (std::vector<uint8_t>{0x11, 0x22, 0x33}));
    const Counters& c = b.box->GetCounters();
    EXPECT_EQ(c.eepromPages, 1u);
    EXPECT_EQ(c.eepromBytesWritten, 3u);
    EXPECT_GE(c.i2cNacks, static_cast<uint64_t>(refused) + 1); // refused polls and the final read NACK
    EXPECT_EQ(b.box->ViolationCount(), 0u);
}

TEST(SimEeprom, PageBufferWrapsInsideItsPage) {
    I2cBench b;
    const uint8_t before40 = b.box->EepromByte(0x40);
    ASSERT_TRUE(b.WritePage(0x3E, {0xA1, 0xA2, 0xA3, 0xA4}));
    EXPECT_EQ(b.box->EepromByte(0x3E), 0xA1);
    EXPECT_EQ(b.box->EepromByte(0x3F), 0xA2);
    EXPECT_EQ(b.box->EepromByte(0x00), 0xA3) << "wraps to the start of page 0, not into page 1";
    EXPECT_EQ(b.box->EepromByte(0x01), 0xA4);
    EXPECT_EQ(b.box->EepromByte(0x40), before40);
}

TEST(SimEeprom, SequentialReadWrapsAt16K) {
    I2cBench b;
    const auto bytes = b.RandomRead(0x3FFE, 4);
    ASSERT_EQ(bytes.size(), 4u);
    const std::vector<uint8_t> expected = {b.box->EepromByte(0x3FFE), b.box->EepromByte(0x3FFF),
                                           b.box->EepromByte(0x0000), b.box->EepromByte(0x0001)};
    EXPECT_EQ(bytes, expected);
    // Address bits above the 14th are ignored.
    EXPECT_EQ(b.RandomRead(0xC000 | 0x0010, 2),
              (std::vector<uint8_t>{b.box->EepromByte(0x10), b.box->EepromByte(0x11)}));
    EXPECT_EQ(b.box->GetCounters().eepromBytesRead, 6u);
}

TEST(SimEeprom, WriteCycleStartsOnlyAtAStopAfterADataByte) {
    I2cBench b;
    // Address only, then stop: no write cycle, the next start is acknowledged at once.
    ASSERT_TRUE(b.Address(0x0200));
    b.m.Stop();
    EXPECT_EQ(b.WaitReady(), 0);
    // A data byte followed by a repeated start is dropped: the start is no stop.
    const uint8_t before = b.box->EepromByte(0x0200);
    ASSERT_TRUE(b.Address(0x0200));
    ASSERT_TRUE(b.m.SendByte(static_cast<uint8_t>(~before)));
    b.m.Start();
    b.m.SendByte(0xA1);
    b.m.ReadByte(true);
    b.m.Stop();
    EXPECT_EQ(b.box->EepromByte(0x0200), before);
    EXPECT_EQ(b.box->GetCounters().eepromPages, 0u);
}

TEST(SimEeprom, AcknowledgeReleasesSdaAtTheEndOfTheNinthClock) {
    I2cBench b;
    b.m.Start();
    for (int i = 7; i >= 0; --i)
        b.m.SendBit((0xA0 >> i) & 1);
    b.m.I2c(0, 1);
    b.m.I2c(1, 1);
    EXPECT_EQ(b.m.I2c(1, 1), 0) << "acknowledge while SCL is high";
    b.m.I2c(0, 1);
    EXPECT_EQ(b.m.I2c(0, 1), 1) << "released after the ninth clock falls";
    b.m.I2c(1, 1); // SCL high with SDA high: a repeated start can follow
    b.m.I2c(1, 0);
    EXPECT_EQ(Count(*b.box, ViolationKind::I2cConditionInByte), 0);
}

TEST(SimEeprom, MissingOrBusyEepromRefusesItsAddress) {
    Config missing;
    missing.faults.eepromMissing = true;
    {
        I2cBench b(missing);
        b.m.Start();
        EXPECT_FALSE(b.m.SendByte(0xA0));
        b.m.Stop();
    }
    Config busy;
    busy.faults.eepromBusyRefusals = 3;
    I2cBench b(busy);
    EXPECT_EQ(b.WaitReady(), 3);
    ASSERT_TRUE(b.WritePage(0x10, {0x5A}));
    b.box->AdvanceTime(10'000'000); // well past the write cycle
    EXPECT_EQ(b.WaitReady(), 3) << "refuses N more times after every write cycle";
    b.m.Start();
    EXPECT_FALSE(b.m.SendByte(0xA4)) << "another device address";
    b.m.Stop();
}

TEST(SimEeprom, I2cRulesAreRecordedInsideATransfer) {
    I2cBench b;
    // Outside a transfer, moving both lines at once is allowed (and a start from idle).
    b.m.I2c(0, 0);
    b.m.I2c(1, 1);
    EXPECT_EQ(b.box->ViolationCount(), 0u);
    b.m.Start();
    b.m.SendBit(1);
    b.m.I2c(1, 0); // SCL and SDA change together
    EXPECT_EQ(Count(*b.box, ViolationKind::I2cSclSdaTogether), 1);
    b.m.I2c(0, 0);
    b.m.I2c(0, 1);
    b.m.I2c(1, 1);
    b.m.I2c(1, 0); // a start after two bits of a byte
    EXPECT_EQ(Count(*b.box, ViolationKind::I2cConditionInByte), 1);
    b.m.I2c(0, 0);
    b.m.Stop(); // right after the start: no bit counted, no violation
    EXPECT_EQ(Count(*b.box, ViolationKind::I2cConditionInByte), 1);
    // The CPU driving SDA high while the EEPROM acknowledges is a fight on an open-drain line.
    b.m.Start();
    for (int i = 7; i >= 0; --i)
        b.m.SendBit((0xA0 >> i) & 1);
    b.m.img[cell::SdaEnable] = 1;
    b.m.img[cell::SdaValue] = 1;
    b.m.Exchange();
    EXPECT_EQ(Count(*b.box, ViolationKind::SdaContention), 1);
}

} // namespace
} // namespace velmora::sim::test
