#pragma once
// Test helpers that drive a simulated box through its parallel port, bit by bit, the way a
// cable and a boundary-scan master would. They are written from the hardware (cable bits,
// 1149.1 TAP walk, the board's cell numbers), not from the program's jtag/ or board/ code.

#include "sim/SimBox.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define VELMORA_SIM_PID _getpid()
#else
#include <unistd.h>
#define VELMORA_SIM_PID getpid()
#endif

namespace velmora::sim::test {

// A fresh box folder under the test temp directory, removed afterwards. Each one has a name of
// its own, even when one test makes several: Windows cannot remove a box whose files another
// open box still holds.
class BoxFolder {
public:
    explicit BoxFolder(const Config& config = Config{}, const std::string& suffix = "") {
        static int made = 0;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = (std::filesystem::temp_directory_path() /
                 ("velmora_sim_" + std::to_string(VELMORA_SIM_PID) + "_" + info->test_suite_name() + "_" +
                  info->name() + suffix + "_" + std::to_string(++made)))
                    .string();
        std::filesystem::remove_all(path_);
        std::string error;
        created_ = Box::Create(path_, config, error);
        EXPECT_TRUE(created_) << error;
    }
    ~BoxFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }
    std::unique_ptr<Box> Open() const {
        std::string error;
        auto box = Box::Open(path_, error);
        EXPECT_TRUE(box) << error;
        return box;
    }

private:
    std::string path_;
    bool created_ = false;
};

constexpr uint32_t kBase = 0x378;

// The cable: data register bit 0 TMS, 1 TCK, 2 TDI, 3 nTRST; status bit 4 TDO.
struct Cable {
    Box& box;
    uint32_t base = kBase;
    bool ntrst = true;

    void Set(bool tdi, bool tms, bool tck) {
        box.WritePort(base,
                      static_cast<uint8_t>((tms ? 1 : 0) | (tck ? 2 : 0) | (tdi ? 4 : 0) | (ntrst ? 8 : 0)));
    }
    int Tdo() { return (box.ReadPort(base + 1) >> 4) & 1; }
    // One TCK cycle; returns TDO after the falling edge (the bit the next rising edge shifts out).
    int Clock(bool tdi, bool tms) {
        Set(tdi, tms, false);
        Set(tdi, tms, true);
        Set(tdi, tms, false);
        return Tdo();
    }
    // Five TMS-high clocks reach Test-Logic-Reset from anywhere; then Run-Test/Idle, Select-DR-Scan.
    void ResetToSelectDr() {
        for (int i = 0; i < 5; ++i)
            Clock(false, true);
        Clock(false, false);
        Clock(false, true);
    }
    // From Select-DR-Scan, back to Select-DR-Scan: the bits that came out, first bit first.
    std::vector<uint8_t> ScanDr(const std::vector<uint8_t>& in) { return Scan(in, false); }
    std::vector<uint8_t> ScanIr(const std::vector<uint8_t>& in) { return Scan(in, true); }
    // Loads an instruction (6 bits, least significant first); returns the captured IR bits.
    uint32_t Instruction(uint8_t code) {
        std::vector<uint8_t> bits(6);
        for (int i = 0; i < 6; ++i)
            bits[static_cast<size_t>(i)] = (code >> i) & 1;
        const auto out = ScanIr(bits);
        uint32_t captured = 0;
        for (int i = 0; i < 6; ++i)
            captured |= static_cast<uint32_t>(out[static_cast<size_t>(i)]) << i;
        return captured;
    }

private:
    std::vector<uint8_t> Scan(const std::vector<uint8_t>& in, bool ir) {
        if (ir)
            Clock(false, true);        // Select-IR-Scan
        Clock(false, false);           // Capture
        int tdo = Clock(false, false); // captures on this rising edge, now in Shift
        std::vector<uint8_t> out(in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            out[i] = static_cast<uint8_t>(tdo);
            tdo = Clock(in[i] != 0, i + 1 == in.size()); // the last bit moves on to Exit1
        }
        Clock(false, true); // Update (takes effect on the falling edge)
        Clock(false, true); // Select-DR-Scan
        return out;
    }
};

// Boundary-scan cells of the box CPU, as wired on the board.
namespace cell {
constexpr int SclEnable = 14, SclValue = 15, SdaInput = 16, SdaEnable = 17, SdaValue = 18;
constexpr int OeEnable = 147, Oe = 148, WeEnable = 149, We = 150;
constexpr int Cs202Enable = 151, Cs202 = 152, Cs203Enable = 153, Cs203 = 154, LatchSelect = 159;
constexpr int AddressValue(int k) {
    return 98 - 2 * k;
}
constexpr int AddressEnable(int k) {
    return 97 - 2 * k;
}
constexpr int DataInput(int k) {
    return k < 8 ? 99 + 6 * k : 102 + 6 * (k - 8);
}
constexpr int DataEnable(int k) {
    return DataInput(k) + 1;
}
constexpr int DataValue(int k) {
    return DataInput(k) + 2;
}
} // namespace cell

using Image = std::array<uint8_t, 255>;

// The image in which the pins rest: address driven 0, data and I2C released, OE, WE, both
// chip selects and the latch select high, plus the fixed cells.
inline Image SafeImage() {
    Image img{};
    for (int c :
         {25, 28, 29, 32, 33, 48, 49, 51, 52, 53, 54, 155, 156, 159, 160, 163, 191, 197, 245, 246, 249, 250})
        img[static_cast<size_t>(c)] = 1;
    for (int k = 0; k < 22; ++k)
        img[static_cast<size_t>(cell::AddressEnable(k))] = 1;
    for (int c = 147; c <= 154; ++c)
        img[static_cast<size_t>(c)] = 1;
    return img;
}

inline void SetAddress(Image& img, uint32_t byteAddress) {
    for (int k = 0; k < 22; ++k)
        img[static_cast<size_t>(cell::AddressValue(k))] = (byteAddress >> k) & 1;
}
inline void DriveData(Image& img, uint16_t value) {
    for (int k = 0; k < 16; ++k) {
        img[static_cast<size_t>(cell::DataEnable(k))] = 1;
        img[static_cast<size_t>(cell::DataValue(k))] = (value >> k) & 1;
    }
}
inline void ReleaseData(Image& img) {
    for (int k = 0; k < 16; ++k)
        img[static_cast<size_t>(cell::DataEnable(k))] = 0;
}
inline uint16_t DataOf(const std::vector<uint8_t>& captured) {
    uint16_t v = 0;
    for (int k = 0; k < 16; ++k)
        v |= static_cast<uint16_t>(captured[static_cast<size_t>(cell::DataInput(k))] << k);
    return v;
}

// Boundary-scan master over the cable: exchanges, bus cycles, the latch and I2C bits.
struct Master {
    Cable cable;
    Image img = SafeImage();

    explicit Master(Box& box) : cable{box} {}

    std::vector<uint8_t> Exchange() { return cable.ScanDr(std::vector<uint8_t>(img.begin(), img.end())); }
    // TAP reset, SAMPLE/PRELOAD with the image, then EXTEST.
    void EnterExtest() {
        cable.ResetToSelectDr();
        cable.Instruction(2);
        Exchange();
        cable.Instruction(0);
        Exchange();
    }
    void Select(int chip) { // 0 = U202, 1 = U203, -1 = none
        img[cell::Cs202] = chip == 0 ? 0 : 1;
        img[cell::Cs203] = chip == 1 ? 0 : 1;
    }
    void LatchWrite(uint8_t value) {
        Image saved = img;
        img = SafeImage();
        Exchange();
        img[cell::LatchSelect] = 0;
        SetAddress(img, 0x180000);
        img[cell::We] = 0;
        for (int k = 0; k < 8; ++k) {
            img[static_cast<size_t>(cell::DataEnable(k))] = 1;
            img[static_cast<size_t>(cell::DataValue(k))] = (value >> k) & 1;
        }
        Exchange();
        img[cell::We] = 1;
        Exchange();
        img = SafeImage();
        Exchange();
        img = saved;
    }
    void Write(uint32_t word, uint16_t value) {
        SetAddress(img, word * 2);
        DriveData(img, value);
        img[cell::Oe] = 1;
        Exchange();
        img[cell::We] = 0;
        Exchange();
        img[cell::We] = 1;
        Exchange();
    }
    uint16_t Read(uint32_t word) {
        img[cell::We] = 1;
        ReleaseData(img);
        Exchange();
        img[cell::Oe] = 0;
        SetAddress(img, word * 2);
        Exchange();
        return DataOf(Exchange());
    }
    // Deselects, then reads once with a fresh chip select edge (a status poll).
    uint16_t Poll(int chip, uint32_t word) {
        img[cell::We] = 1;
        ReleaseData(img);
        Select(-1);
        Exchange();
        img[cell::Oe] = 0;
        Select(chip);
        SetAddress(img, word * 2);
        Exchange();
        return DataOf(Exchange());
    }
    void Unlock() {
        Write(0x5555, 0xAAAA);
        Write(0xAAAA, 0x5555);
    }
    void Prepare(int chip) {
        img = SafeImage();
        LatchWrite(chip == 0 ? 0x72 : 0xB2);
        Select(chip);
        Exchange();
    }

    // I2C, one exchange per line change. SDA 1 = released (open drain), 0 = driven low.
    int I2c(bool scl, bool sda) {
        img[cell::SclEnable] = 1;
        img[cell::SclValue] = scl;
        img[cell::SdaEnable] = sda ? 0 : 1;
        img[cell::SdaValue] = sda ? 1 : 0;
        return Exchange()[cell::SdaInput];
    }
    void Start() {
        I2c(1, 1);
        I2c(1, 0);
        I2c(0, 0);
    }
    void Stop() {
        I2c(0, 0);
        I2c(1, 0);
        I2c(1, 1);
    }
    void SendBit(bool b) {
        I2c(0, b);
        I2c(1, b);
        I2c(0, b);
    }
    int ReadBit() {
        I2c(0, 1);
        I2c(1, 1);
        int bit = I2c(1, 1); // captured while SCL was high
        I2c(0, 1);
        return bit;
    }
    bool SendByte(uint8_t v) {
        for (int i = 7; i >= 0; --i)
            SendBit((v >> i) & 1);
        return ReadBit() == 0;
    }
    uint8_t ReadByte(bool nack) {
        uint8_t v = 0;
        for (int i = 7; i >= 0; --i)
            if (ReadBit())
                v = static_cast<uint8_t>(v | (1 << i));
        SendBit(nack);
        return v;
    }
};

} // namespace velmora::sim::test
