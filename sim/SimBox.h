#pragma once
// The simulated PACE2500N box, reached through parallel-port I/O exactly as real hardware is.
// (Public API the rest of the program uses; the model itself is behind it.)
//
// What is modelled, at the level of pins and edges:
//   cable   data register at the base address: bit 0 TMS, bit 1 TCK, bit 2 TDI, bit 3 nTRST;
//           status register at base + 1: bit 4 = TDO (1 while the TAP does not drive it: pull-up).
//           Reading the base address returns the last byte written; every other address reads
//           0xFF and ignores writes, so a program set to another address sees no box.
//   TAP     IEEE 1149.1, moves on the rising edge of TCK, TDO changes on the falling edge and is
//           driven only in Shift-IR/Shift-DR; nTRST low forces and holds Test-Logic-Reset.
//           6-bit IR capturing 000001; 0 EXTEST and 2 SAMPLE/PRELOAD select the 255-cell
//           boundary-scan register (cell 0 next to TDO), every other code the 1-bit bypass.
//   board   22 address lines, 16 data lines (pulled high), OE, WE, two chip selects, latch select,
//           SCL/SDA (open drain, pulled high); the board latch at byte address 0x180000.
//   chips   two 2 MB x16 flash chips (command state machine, 40 sectors) and a 16 KB I2C EEPROM.
//   clock   every port access advances simulated time (AccessNs, default 1000 ns).
//
// A box is a folder holding Box.ini and the images U202.bin, U203.bin (2 MB each, words high
// byte first) and EEPROM.bin (16 KB). The images are memory-mapped: every change a chip makes
// is in the file at once, so a program killed in the middle of a job leaves what real chips
// would hold. While a box is open it holds a lock on Box.lock in the folder (see Open).
//
// Box.ini (all numbers hexadecimal where marked "hex", decimal otherwise; missing keys take the
// default shown):
//   [Box]     PortAddress=378 (hex)      the I/O base address the box answers at
//             AccessNs=1000              simulated time per port access
//             Erase8kUs=250000 Erase32kUs=500000 Erase64kUs=700000   sector erase busy times
//             ProgramUs=20               word program busy time
//             EepromWriteUs=5000         EEPROM internal write cycle
//             CycleLogLimit=262144       bus cycles kept in the cycle log (later ones counted)
//             Trace=0                    1 writes a VCD trace of cable and board nets
//             TraceFile=trace.vcd        its file name, relative to the box folder
//   [Faults]  NoCable=0                  the cable is unplugged: the box sees no port writes and
//                                        TDO reads 1
//             TdoStuckLow=0              TDO always reads 0
//             NtrstNotWired=0            the cable's nTRST line is not connected (the TAP only
//                                        resets by TMS)
//             BypassCapturesOne=0        the bypass register captures 1 instead of 0
//             FlashResetJumper=0         the flash reset jumper is still fitted: both chips are
//                                        held in reset, ignore every cycle and float the bus high
//             EepromMissing=0            no EEPROM on the I2C bus
//             EepromBusyRefusals=0       the EEPROM refuses its address N more times after the
//                                        box opens and after every internal write cycle
//             StuckLowDataLine=-1        data line 0..15 held low on the board (-1 = none)
//   [U202] and [U203]
//             ManufacturerId=1F (hex)    identification word 0
//             DeviceId=C0 (hex)          identification word 1
//             ProtectedSectors=          comma-separated sector numbers (0..39) that are protected
//             StuckEraseSector=-1        a sector whose erase never finishes (-1 = none)
//   [Counters], [Violations]             written by Close: the last session's figures
//
// Tests switch faults on programmatically with SetFaults() (or by writing Box.ini before Open).
// Close writes the configuration back, faults switched with SetFaults included, so a box keeps
// its faults until they are switched off again.
//
// Timing of the chips: an erase takes effect when its busy time is over (a program killed in
// the middle of an erase leaves the sector as it was); a program takes effect at once and keeps
// the chip busy for ProgramUs; a page of the EEPROM reaches EEPROM.bin at the stop that starts
// its write cycle. A flash chip's DQ6 toggles once per read cycle (the outputs turning on, or the
// address changing under them); holding OE low on one address is a single read cycle.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora::sim {

constexpr int kSectorCount = 40;
constexpr uint32_t kFlashBytes = 0x200000;
constexpr uint32_t kEepromBytes = 0x4000;

// The box's two flash chips as indexes into its per-chip arrays (U202 is 0).
enum class SimChip : uint8_t { U202 = 0, U203 = 1 };

struct ChipFaults {
    uint16_t manufacturerId = 0x001F;
    uint16_t deviceId = 0x00C0;
    uint64_t protectedSectors = 0; // bit i set: sector i reads as protected and ignores erase/program
    int stuckEraseSector = -1;     // erase of this sector stays busy for ever
};

struct Faults {
    bool noCable = false;
    bool tdoStuckLow = false;
    bool ntrstNotWired = false;
    bool bypassCapturesOne = false;
    bool flashResetJumper = false;
    bool eepromMissing = false;
    uint32_t eepromBusyRefusals = 0;
    int stuckLowDataLine = -1;
    std::array<ChipFaults, 2> chip{}; // indexed by SimChip
};

struct Timing {
    uint32_t accessNs = 1000;
    uint32_t erase8kUs = 250000;
    uint32_t erase32kUs = 500000;
    uint32_t erase64kUs = 700000;
    uint32_t programUs = 20;
    uint32_t eepromWriteUs = 5000;
};

struct Config {
    uint32_t portAddress = 0x378;
    Timing timing;
    size_t cycleLogLimit = 262144;
    bool trace = false;
    std::string traceFile = "trace.vcd";
    Faults faults;
};

// TAP controller states of IEEE 1149.1.
enum class TapState : uint8_t {
    TestLogicReset,
    RunTestIdle,
    SelectDrScan,
    CaptureDr,
    ShiftDr,
    Exit1Dr,
    PauseDr,
    Exit2Dr,
    UpdateDr,
    SelectIrScan,
    CaptureIr,
    ShiftIr,
    Exit1Ir,
    PauseIr,
    Exit2Ir,
    UpdateIr,
};
const char* TapStateName(TapState state);

struct ChipCounters {
    uint64_t readCycles = 0;           // read cycles seen by the chip (output enabled, or new address)
    uint64_t writeCycles = 0;          // completed write cycles (WE or CE rising while selected)
    uint64_t idEntries = 0;            // identification mode entered
    uint64_t resets = 0;               // 0xF0 reset commands
    uint64_t eraseCommands = 0;        // complete sector-erase sequences
    uint64_t programCommands = 0;      // complete word-program sequences
    uint64_t wrongCycles = 0;          // a cycle that broke a command sequence
    uint64_t ignoredWriteDisabled = 0; // erase/program ignored because the latch bit was clear
    uint64_t wordsProgrammed = 0;
    std::array<uint32_t, kSectorCount> erasesPerSector{}; // erases completed
};

struct Counters {
    uint64_t portWrites = 0;
    uint64_t portReads = 0;
    uint64_t irUpdates = 0;
    uint64_t drUpdates = 0;
    uint64_t latchWrites = 0;
    std::array<ChipCounters, 2> chip{};
    uint64_t eepromBytesWritten = 0;
    uint64_t eepromPages = 0; // internal write cycles
    uint64_t eepromBytesRead = 0;
    uint64_t i2cStarts = 0; // start and repeated start conditions
    uint64_t i2cStops = 0;
    uint64_t i2cNacks = 0; // ninth clocks with SDA high (address refused or master NACK)
};

enum class ViolationKind : uint8_t {
    DataBusContention,  // the CPU and a flash chip drive the data bus at once
    OeWeLowTogether,    // OE and WE low together on a selected chip
    BothChipsSelected,  // both chips selected with OE low
    EraseProtected,     // erase of a protected sector
    ProgramProtected,   // program of a word in a protected sector
    ProgramNotErased,   // program would need bits to go from 0 to 1
    WriteWhileBusy,     // write cycle to a chip that is erasing or programming
    I2cSclSdaTogether,  // the CPU changed SCL and SDA in one update inside a transfer
    I2cConditionInByte, // start or stop condition in the middle of a byte
    SdaContention,      // the CPU drives SDA high while the EEPROM pulls it low
};
const char* ViolationName(ViolationKind kind);

struct Violation {
    uint64_t timeNs = 0;
    ViolationKind kind{};
    std::string detail;
};

enum class CycleKind : uint8_t { Read, Write, LatchWrite };
enum class CycleTarget : uint8_t { U202 = 0, U203 = 1, Latch = 2 };

// One bus cycle as the board saw it. Flash addresses are word addresses (byte address / 2,
// 20 bits); the latch cycle carries the byte address 0x180000 and the 8-bit value taken.
struct BusCycle {
    uint64_t timeNs = 0;
    CycleKind kind{};
    CycleTarget target{};
    uint32_t address = 0;
    uint16_t data = 0;
    bool operator==(const BusCycle&) const = default;
};

class Box {
public:
    virtual ~Box() = default;

    // Creates a box folder (configuration INI and the three image files with realistic contents).
    static bool Create(const std::string& folder, std::string& error);
    // The same with a configuration of the caller's (faults, timing, port address).
    static bool Create(const std::string& folder, const Config& config, std::string& error);
    // Opens an existing box folder; nullptr with `error` set when it is not a box. A box is used
    // by one run at a time: the open box holds a lock on Box.lock in its folder (with its process
    // id in it) until Close, and every other Open, in this process or another, is refused while
    // it does, with `error` naming the holder's process id and `*inUse` set.
    static std::unique_ptr<Box> Open(const std::string& folder, std::string& error, bool* inUse = nullptr);
    // The text report of a box folder (configuration, faults, the last session's counters and
    // violations) without opening the box; false with `error` when it is not a box.
    static bool ReportFolder(const std::string& folder, std::string& report, std::string& error);

    // One port access. The data register at the base address drives the cable, base+1 returns
    // the status register (bit 4 = TDO); every other address reads 0xFF and ignores writes.
    virtual void WritePort(uint32_t address, uint8_t value) = 0;
    virtual uint8_t ReadPort(uint32_t address) = 0;

    // Writes configuration and counters back, closes the image files and lets go of the lock.
    virtual void Close() = 0;

    // The image file that another program cut short under the open box ("U202.bin"), else
    // nullptr. Once an access reaches past such a file's new end, the box no longer uses the
    // file: that chip reads as zeros, its changes go nowhere, and the box's owner must stop
    // (see MappedFile::Lost). Cheap enough to ask after every request.
    virtual const char* LostImage() const = 0;

    // Inspection and control for tests and `velmora sim show`.
    virtual const Config& GetConfig() const = 0;
    virtual void SetFaults(const Faults& faults) = 0; // takes effect with the next port access
    // The reference stays valid for the box's life; each call brings its figures up to date (the
    // port access counts are kept apart from it on the hot path).
    virtual const Counters& GetCounters() const = 0;
    virtual const std::vector<Violation>& Violations() const = 0; // the first 10000 kept
    virtual uint64_t ViolationCount() const = 0;                  // every violation, kept or not
    virtual void ClearViolations() = 0;
    virtual const std::vector<BusCycle>& CycleLog() const = 0;
    virtual uint64_t CyclesDropped() const = 0; // cycles past CycleLogLimit
    virtual void ClearCycleLog() = 0;
    virtual uint64_t NowNs() const = 0;
    virtual void AdvanceTime(uint64_t ns) = 0; // time passing without port accesses
    virtual TapState GetTapState() const = 0;
    virtual uint8_t Instruction() const = 0; // the instruction in effect
    virtual uint8_t LatchValue() const = 0;
    // The chips' contents as the images hold them (no bus cycle, no counters).
    virtual uint16_t FlashWord(SimChip chip, uint32_t wordAddress) const = 0;
    virtual uint8_t EepromByte(uint32_t address) const = 0;
    // Configuration, faults, counters and violations as text.
    virtual std::string Report() const = 0;
    // What `path` is to the open box when it names one of the files the box keeps (a chip image,
    // its Box.ini, its trace): "image of flash U202", "image of the EEPROM", "configuration
    // file", "trace"; empty for any other file and when the box is closed. Files are compared by
    // identity (device and inode), so a link to an image or another spelling of its path is
    // recognised too. A read job must not replace such a file (the box would lose the chip's
    // contents) and a write job must not take one as its source (it changes as the box is written).
    virtual std::string FileRole(const std::string& path) const = 0;
};

} // namespace velmora::sim
