#include "driver/linux/ParportList.h"

#include "FakeLinuxKernel.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ParportList, BaseAddrFilesHoldTheBaseFirst) {
    const struct {
        const char* text;
        std::optional<uint32_t> base;
    } cases[] = {
        {"888\t1912\n", 888u}, {"956\t0\n", 956u},       {"  59392\t59400\n", 59392u},
        {"", std::nullopt},    {"x888\n", std::nullopt}, {"99999999999\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseBaseAddr(c.text), c.base) << c.text;
}

TEST(ParportList, IoportsGiveTheLowerRangeOfEachPortAndNothingElse) {
    const std::string ioports = "0000-0cf7 : PCI Bus 0000:00\n"
                                "  0378-037a : parport0\n"
                                "  03f8-03ff : serial\n"
                                "  0778-077a : parport0\n"
                                "e000-efff : PCI Bus 0000:02\n"
                                "  e800-e807 : 0000:02:00.0\n"
                                "    e800-e802 : parport1\n"
                                "  ec00-ec02 : parport_pc\n"
                                "  ed00-ed02 : parport1x\n";
    const auto ports = ParseIoports(ioports);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].number, 0);
    EXPECT_EQ(ports[0].base, 0x378u);
    EXPECT_EQ(ports[1].number, 1);
    EXPECT_EQ(ports[1].base, 0xE800u);
}

TEST(ParportList, SysctlFirstThenIoportsForPortsItDoesNotList) {
    test::FakeLinuxKernel kernel;
    kernel.AddPort(1, 0xE800, 0xE400);
    kernel.AddPort(0, 0x378, 0x778);
    kernel.AddPort(2, 0x278).publishedInSysctl = false;
    const auto ports = ListParports(kernel);
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0].base, 0x378u);
    EXPECT_EQ(ports[1].base, 0xE800u);
    EXPECT_EQ(ports[2].base, 0x278u);
    EXPECT_EQ(ports[2].DevicePath(), "/dev/parport2");
    EXPECT_EQ(DescribeParports(ports),
              "  /dev/parport0 at 378\n  /dev/parport1 at E800\n  /dev/parport2 at 278\n");
}

TEST(ParportList, AddressesHiddenFromUsersAreListedAsUnknown) {
    test::FakeLinuxKernel kernel;
    kernel.sysctlPresent = false;
    kernel.hideIoportAddresses = true;
    kernel.AddPort(0, 0x378);
    const auto ports = ListParports(kernel);
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].base, 0u);
    EXPECT_NE(DescribeParports(ports).find("/dev/parport0 (address hidden"), std::string::npos);
}

} // namespace
} // namespace velmora
