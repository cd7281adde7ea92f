#include "driver/linux/DirectIoBackend.h"
#include "driver/PortDriver.h"

#include "FakeLinuxKernel.h"
#include "core/Format.h"
#include "driver/RecordingBackend.h"
#include "support/RecordingWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace velmora {
namespace {

using ::testing::HasSubstr;

class DirectIoFixture : public ::testing::Test {
protected:
    DirectIoFixture() : io(std::make_shared<test::FakePortIo>()) {
        io->hardware = &hardware;
        state.PortAddress = 0x378;
    }
    std::shared_ptr<test::FakePortIo> io;
    test::RecordingHardware hardware;
    AppState state;
    test::RecordingWindow window;
};

TEST_F(DirectIoFixture, AsksForThePortsThreeAddressesOnlyAndGivesThemBack) {
    DirectIoBackend backend(io, state);
    uint32_t error = 0;
    ASSERT_TRUE(backend.Open(window, error));
    EXPECT_EQ(io->grants, (std::vector<std::pair<uint32_t, uint32_t>>{{0x378, 3}}));
    EXPECT_EQ(backend.Describe(), "direct I/O at 378");

    // An instruction scan, then the byte requests of the bit-banged operations.
    ScanBuffer request{};
    request.reg = ScanRegister::Instruction;
    request.bitCount = 6;
    request.port = 0x378;
    for (auto& m : request.sampleMask)
        m = 1;
    hardware.status = 0x10;
    ASSERT_EQ(backend.Scan(request.View()), 0u);
    EXPECT_EQ(backend.SetPins(0x378, 0x09), 0u);
    uint8_t status = 0;
    EXPECT_EQ(backend.SampleTdo(0x379, status), 0u);
    EXPECT_EQ(status, 0x10u);
    EXPECT_EQ(backend.SampleTdo(0x37B, status), static_cast<uint32_t>(ENXIO));

    RecordingBackend reference;
    reference.readValue = [](uint32_t) { return uint8_t{0x10}; };
    uint32_t referenceError = 0;
    ASSERT_TRUE(reference.Open(window, referenceError));
    ScanBuffer expected = request;
    ASSERT_EQ(reference.Scan(expected.View()), 0u);
    std::vector<uint8_t> scanBytes = hardware.Written();
    scanBytes.pop_back(); // the byte request's 0x09
    EXPECT_EQ(scanBytes, reference.WrittenBytes());
    EXPECT_EQ(scanBytes.size(), 23u);

    EXPECT_TRUE(io->violations.empty());
    EXPECT_EQ(hardware.Addresses(), (std::set<uint32_t>{0x378, 0x379}));
    backend.Close();
    EXPECT_TRUE(io->permitted.empty());
}

TEST_F(DirectIoFixture, OneRunPerPortAddressTheSecondNamingTheFirst) {
    DirectIoBackend first(io, state);
    DirectIoBackend second(io, state);
    uint32_t error = 0;
    ASSERT_TRUE(first.Open(window, error));
    const size_t grants = io->grants.size();
    EXPECT_FALSE(second.Open(window, error));
    EXPECT_EQ(error, static_cast<uint32_t>(EBUSY));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_EQ(io->grants.size(), grants) << "the second never asked for the port";
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(
        window.boxes[0].text,
        StrPrintf(
            "The port at 378 is in use by process %d, which reaches it by direct I/O too (its lock file "
            "is %s/velmora-port-378.lock).\n\nWait until that run has ended, or end it, then try again.",
            static_cast<int>(getpid()), io->lockFolder.c_str()));

    // Another address is another lock.
    AppState other;
    other.PortAddress = 0x278;
    DirectIoBackend elsewhere(io, other);
    EXPECT_TRUE(elsewhere.Open(window, error));

    // Closing the first lets the second in; a failed ioperm lets go of the lock too.
    first.Close();
    EXPECT_TRUE(second.Open(window, error));
    second.Close();
    io->root = false;
    EXPECT_FALSE(first.Open(window, error));
    io->root = true;
    EXPECT_TRUE(second.Open(window, error));
}

TEST_F(DirectIoFixture, OpenFailuresSayWhy) {
    const struct {
        const char* name;
        bool root;
        uint32_t address;
        bool haveIo;
        uint32_t code;
        const char* text;
    } cases[] = {
        {"not root", false, 0x378, true, EPERM, "Direct I/O to the port at 378 needs root rights"},
        {"no address", true, 0, true, ENODEV, "No parallel-port address is set."},
        {"beyond the I/O space", true, 0xFFFE, true, EINVAL, "FFFE is not an I/O port address"},
        {"not x86", true, 0x378, false, ENOSYS, "Direct I/O exists only on x86 PCs."},
    };
    for (const auto& c : cases) {
        io->root = c.root;
        state.PortAddress = c.address;
        window.boxes.clear();
        DirectIoBackend backend(c.haveIo ? io : nullptr, state);
        uint32_t error = 0;
        EXPECT_FALSE(backend.Open(window, error)) << c.name;
        EXPECT_FALSE(backend.IsOpen()) << c.name;
        EXPECT_EQ(error, c.code) << c.name;
        ASSERT_EQ(window.boxes.size(), 1u) << c.name;
        EXPECT_THAT(window.boxes[0].text, HasSubstr(c.text)) << c.name;
        EXPECT_EQ(backend.SetPins(c.address, 0), static_cast<uint32_t>(EBADF));
    }
    EXPECT_TRUE(io->grants.empty());
    EXPECT_TRUE(hardware.log.empty());
}

} // namespace
} // namespace velmora
