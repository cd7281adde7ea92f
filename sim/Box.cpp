#include "core/Format.h"
#include "platform/FileLock.h"
#include "platform/Utf8.h"
#include "sim/Board.h"
#include "sim/Config.h"
#include "sim/Images.h"
#include "sim/SimBox.h"
#include "sim/Tables.h"
#include "sim/Vcd.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace velmora::sim {

namespace {

namespace fs = std::filesystem;

std::string Join(const std::string& folder, const char* name) {
    return NameOf(PathOf(folder) / name);
}

// Next TAP state for TMS 0 and TMS 1, from the IEEE 1149.1 state diagram.
constexpr TapState kNext[16][2] = {
    /* TestLogicReset */ {TapState::RunTestIdle, TapState::TestLogicReset},
    /* RunTestIdle    */ {TapState::RunTestIdle, TapState::SelectDrScan},
    /* SelectDrScan   */ {TapState::CaptureDr, TapState::SelectIrScan},
    /* CaptureDr      */ {TapState::ShiftDr, TapState::Exit1Dr},
    /* ShiftDr        */ {TapState::ShiftDr, TapState::Exit1Dr},
    /* Exit1Dr        */ {TapState::PauseDr, TapState::UpdateDr},
    /* PauseDr        */ {TapState::PauseDr, TapState::Exit2Dr},
    /* Exit2Dr        */ {TapState::ShiftDr, TapState::UpdateDr},
    /* UpdateDr       */ {TapState::RunTestIdle, TapState::SelectDrScan},
    /* SelectIrScan   */ {TapState::CaptureIr, TapState::TestLogicReset},
    /* CaptureIr      */ {TapState::ShiftIr, TapState::Exit1Ir},
    /* ShiftIr        */ {TapState::ShiftIr, TapState::Exit1Ir},
    /* Exit1Ir        */ {TapState::PauseIr, TapState::UpdateIr},
    /* PauseIr        */ {TapState::PauseIr, TapState::Exit2Ir},
    /* Exit2Ir        */ {TapState::ShiftIr, TapState::UpdateIr},
    /* UpdateIr       */ {TapState::RunTestIdle, TapState::SelectDrScan},
};

class BoxModel final : public Box {
public:
    BoxModel(std::string folder, Config config, std::unique_ptr<FileLock> lock)
        : folder_(std::move(folder)), config_(std::move(config)), lock_(std::move(lock)) {
        head_ = bsr_;
    }
    ~BoxModel() override { Close(); }
    BoxModel(const BoxModel&) = delete; // head_ points into the object itself
    BoxModel& operator=(const BoxModel&) = delete;

    bool Start(std::string& error) {
        if (!flash_[0].Open(Join(folder_, kImageU202), kFlashBytes, error) ||
            !flash_[1].Open(Join(folder_, kImageU203), kFlashBytes, error) ||
            !eeprom_.Open(Join(folder_, kImageEeprom), kEepromBytes, error))
            return false;
        if (config_.trace) {
            // Opening the trace truncates it: never one of the box's own files.
            const std::string trace = Join(folder_, config_.traceFile.c_str());
            const std::string role = OwnFileRole(trace, false);
            if (!role.empty()) {
                error =
                    StrPrintf("[Box] TraceFile=%s in %s is the box's %s; choose another file name",
                              config_.traceFile.c_str(), Join(folder_, kConfigFile).c_str(), role.c_str());
                return false;
            }
            if (!vcd_.Open(trace, error))
                return false;
        }
        rec_.logLimit = config_.cycleLogLimit;
        board_ = std::make_unique<Board>(config_, rec_, flash_[0].Data(), flash_[1].Data(), eeprom_.Data());
        // Power-up: the update stage in its worst state, every drive enable 1, every value 0.
        const CellMap& m = Cells();
        std::memset(update_, 0, sizeof update_);
        for (const OutPin& a : m.address)
            update_[a.enable] = 1;
        for (const IoPin& d : m.data)
            update_[d.enable] = 1;
        for (const OutPin* p : {&m.oe, &m.we, &m.cs[0], &m.cs[1], &m.scl})
            update_[p->enable] = 1;
        update_[m.sda.enable] = 1;
        std::memcpy(bsr_, update_, kBsrLength);
        board_->Apply(nullptr, 0);
        open_ = true;
        UpdateSlow(); // after open_: a closed box always takes the slow path
        if (config_.trace) {
            // The power-up levels open the trace; from here the board reports its changes.
            vcd_.Start(0, CableLevels(data_), SlowTdo(), board_->GetNets());
            board_->SetVcd(&vcd_);
        }
        return true;
    }

    // The hot path: one data-register write as the TAP sees it. Nearly every write of a scan is
    // a clock edge in Shift-DR with the boundary-scan register selected, so that case is handled
    // here; everything rarer is a tail call, which keeps this a leaf function.
    void WritePort(uint32_t address, uint8_t value) override {
        ++writes_;
        // fastPort_ is the base address while no fault, trace or closed box needs the slow path,
        // and a value no 32-bit address can match otherwise: one compare serves both tests.
        if (address != fastPort_) {
            if (address == config_.portAddress)
                SlowWrite(value);
            return;
        }
        const uint8_t changed = value ^ data_;
        data_ = value;
        if (!(value & kPinNtrst))
            return HoldReset(); // nTRST low forces and holds Test-Logic-Reset
        if (!(changed & kPinTck))
            return;
        if (!shiftBsr_) {
            if (value & kPinTck)
                return Rise(value);
            return Fall();
        }
        if (value & kPinTck) {
            // Shift towards TDO by moving the window, never by copying the register.
            head_[kBsrLength] = (value >> 2) & 1;
            if (value & kPinTms) {
                state_ = TapState::Exit1Dr;
                shiftBsr_ = false;
            }
            if (++head_ == bsr_ + kSlack)
                return Rewind();
            return;
        }
        tdo_ = *head_; // falling edge: the next cell reaches TDO
    }

    uint8_t ReadPort(uint32_t address) override {
        ++reads_;
        // Unused status inputs float high; bit 7 (Busy) is inverted by the port.
        if (address == fastStatus_)
            return static_cast<uint8_t>(0x6F | (tdo_ << 4));
        if (address == config_.portAddress + 1) {
            uint8_t tdo = tdo_;
            if (slow_)
                tdo = SlowTdo();
            return static_cast<uint8_t>(0x6F | (tdo << 4));
        }
        if (address == config_.portAddress)
            return open_ ? (slow_ ? dataRegister_ : data_) : 0xFF; // the port's own register reads back
        return 0xFF;
    }

    void Close() override {
        if (!open_)
            return;
        open_ = false;
        UpdateSlow();
        const uint64_t now = NowNs();
        board_->Settle(now);
        std::string error;
        const std::string ini = Join(folder_, kConfigFile);
        SaveConfig(ini, config_, error);
        SyncCounters();
        SaveSession(ini, rec_.counters, rec_.violations, rec_.violationCount, now, error);
        vcd_.Close(now);
        flash_[0].Close();
        flash_[1].Close();
        eeprom_.Close();
        lock_.reset(); // the next run may open the box once everything is written back
    }

    const char* LostImage() const override {
        if (flash_[0].Lost())
            return kImageU202;
        if (flash_[1].Lost())
            return kImageU203;
        if (eeprom_.Lost())
            return kImageEeprom;
        return nullptr;
    }

    std::string FileRole(const std::string& path) const override {
        if (!open_)
            return {};
        return OwnFileRole(path, true);
    }

    const Config& GetConfig() const override { return config_; }
    void SetFaults(const Faults& faults) override {
        const Faults before = config_.faults;
        config_.faults = faults;
        if (board_)
            board_->FaultsChanged(before, NowNs());
        UpdateSlow();
    }
    const Counters& GetCounters() const override {
        SyncCounters();
        return rec_.counters;
    }
    const std::vector<Violation>& Violations() const override { return rec_.violations; }
    uint64_t ViolationCount() const override { return rec_.violationCount; }
    void ClearViolations() override {
        rec_.violations.clear();
        rec_.violationCount = 0;
    }
    const std::vector<BusCycle>& CycleLog() const override { return rec_.log; }
    uint64_t CyclesDropped() const override { return rec_.cyclesDropped; }
    void ClearCycleLog() override {
        rec_.log.clear();
        rec_.cyclesDropped = 0;
    }
    uint64_t NowNs() const override { return (writes_ + reads_) * config_.timing.accessNs + extraNs_; }
    void AdvanceTime(uint64_t ns) override {
        extraNs_ += ns;
        if (board_)
            board_->Refresh(NowNs());
    }
    TapState GetTapState() const override { return state_; }
    uint8_t Instruction() const override { return ir_; }
    uint8_t LatchValue() const override { return board_ ? board_->Latch() : 0; }
    uint16_t FlashWord(SimChip chip, uint32_t word) const override {
        return board_->FlashWord(static_cast<int>(chip), word);
    }
    uint8_t EepromByte(uint32_t address) const override {
        return eeprom_.Data()[address & (kEepromBytes - 1)];
    }
    std::string Report() const override {
        std::string s = StrPrintf("Simulated PACE2500N box in %s\n", folder_.c_str());
        s += DescribeConfig(config_);
        s += StrPrintf("Simulated time    %.3f ms\nTAP               %s, instruction %u%s\n",
                       static_cast<double>(NowNs()) / 1e6, TapStateName(state_), ir_,
                       extest_ ? " (EXTEST: pins driven by the register)" : "");
        s += StrPrintf("Board latch       %02X\n", LatchValue());
        SyncCounters();
        s += DescribeCounters(rec_.counters);
        s += DescribeViolations(rec_.violations, rec_.violationCount);
        return s;
    }

private:
    static constexpr int kSlack = 4096; // shifts before the register window moves back
    static constexpr uint64_t kNoPort = uint64_t{1} << 32;

    // What every port access touches, kept together at the front of the object.
    uint64_t writes_ = 0;
    uint64_t reads_ = 0;
    uint64_t fastPort_ = kNoPort;
    uint64_t fastStatus_ = kNoPort;
    uint8_t* head_ = nullptr; // cell i of the register is head_[i]; a shift stores at head_[255]
    uint8_t data_ = 0;        // the cable levels the TAP last saw
    uint8_t tdo_ = 1;
    bool shiftBsr_ = false; // in Shift-DR with the boundary-scan register selected
    TapState state_ = TapState::TestLogicReset;
    bool slow_ = true;

    void SyncCounters() const {
        rec_.counters.portWrites = writes_;
        rec_.counters.portReads = reads_;
    }

    void UpdateSlow() {
        const Faults& f = config_.faults;
        slow_ = !open_ || f.noCable || f.tdoStuckLow || f.ntrstNotWired || config_.trace;
        fastPort_ = slow_ ? kNoPort : config_.portAddress;
        dataRegister_ = data_;
        fastStatus_ = slow_ ? kNoPort : config_.portAddress + 1;
    }

    uint8_t SlowTdo() const {
        if (!open_ || config_.faults.noCable)
            return 1; // nothing on the status line: its pull-up
        if (config_.faults.tdoStuckLow)
            return 0;
        return tdo_;
    }

    void SlowWrite(uint8_t value) {
        if (!open_)
            return;
        dataRegister_ = value;
        if (!config_.faults.noCable) {
            if (config_.faults.ntrstNotWired)
                value |= kPinNtrst; // the box's own pull-up holds nTRST high
            Drive(value);
        }
        if (config_.trace)
            vcd_.Cable(NowNs(), CableLevels(value), SlowTdo());
    }

    // The cable lines as the box sees them for a data register value.
    uint8_t CableLevels(uint8_t value) const {
        if (config_.faults.noCable)
            return 0;
        if (config_.faults.ntrstNotWired)
            value |= kPinNtrst; // the box's own pull-up holds nTRST high
        return value;
    }

    // The role of `path` among the box's files (see FileRole); the trace only once it is open.
    std::string OwnFileRole(const std::string& path, bool withTrace) const {
        if (flash_[0].SameFile(path))
            return "image of flash U202";
        if (flash_[1].SameFile(path))
            return "image of flash U203";
        if (eeprom_.SameFile(path))
            return "image of the EEPROM";
        std::error_code ec;
        if (fs::equivalent(PathOf(path), PathOf(Join(folder_, kConfigFile)), ec))
            return "configuration file";
        if (withTrace && config_.trace &&
            fs::equivalent(PathOf(path), PathOf(Join(folder_, config_.traceFile.c_str())), ec))
            return "trace";
        return {};
    }

    // Everything the slow path adds around the same TAP.
    void Drive(uint8_t value) {
        const uint8_t changed = value ^ data_;
        data_ = value;
        if (!(value & kPinNtrst))
            return HoldReset();
        if (!(changed & kPinTck))
            return;
        if (value & kPinTck) {
            if (shiftBsr_) {
                head_[kBsrLength] = (value >> 2) & 1;
                if (value & kPinTms)
                    SetState(TapState::Exit1Dr);
                if (++head_ == bsr_ + kSlack)
                    Rewind();
                return;
            }
            Rise(value);
        } else if (shiftBsr_) {
            tdo_ = *head_;
        } else {
            Fall();
        }
    }

    __attribute__((noinline)) void HoldReset() {
        if (state_ != TapState::TestLogicReset)
            EnterReset();
        SetState(TapState::TestLogicReset);
        tdo_ = 1;
    }

    __attribute__((noinline)) void Rewind() {
        std::memmove(bsr_, bsr_ + kSlack, kBsrLength);
        head_ = bsr_;
    }

    void SetState(TapState next) {
        state_ = next;
        shiftBsr_ = next == TapState::ShiftDr && drBsr_;
    }

    __attribute__((noinline)) void Rise(uint8_t value) {
        const uint8_t tdi = (value >> 2) & 1;
        switch (state_) {
        case TapState::ShiftDr:
            bypass_ = tdi;
            break; // the register path is in Drive
        case TapState::CaptureDr:
            CaptureDr();
            break;
        case TapState::ShiftIr:
            irShift_ = static_cast<uint8_t>((irShift_ >> 1) | (tdi << (kIrLength - 1)));
            break;
        case TapState::CaptureIr:
            irShift_ = kIrCapture;
            break;
        default:
            break;
        }
        const TapState next = kNext[static_cast<int>(state_)][value & kPinTms];
        if (next == TapState::TestLogicReset && state_ != TapState::TestLogicReset)
            EnterReset();
        SetState(next);
    }

    __attribute__((noinline)) void Fall() {
        // TDO changes on the falling edge and is driven only in the two shift states.
        switch (state_) {
        case TapState::ShiftDr:
            tdo_ = drBsr_ ? *head_ : bypass_;
            break;
        case TapState::ShiftIr:
            tdo_ = irShift_ & 1;
            break;
        case TapState::UpdateDr:
            tdo_ = 1;
            UpdateDr();
            break;
        case TapState::UpdateIr:
            tdo_ = 1;
            UpdateIr();
            break;
        default:
            tdo_ = 1;
            break;
        }
    }

    void CaptureDr() {
        if (!drBsr_) {
            bypass_ = config_.faults.bypassCapturesOne ? 1 : 0;
            return;
        }
        // Input cells take the pins as they stand now (the previous update's effect); the
        // others take the core's outputs.
        head_ = bsr_;
        std::memcpy(bsr_, CoreImage(), kBsrLength);
        if (board_->TimeDependent())
            board_->Refresh(NowNs());
        board_->Capture(bsr_);
    }

    void UpdateDr() {
        ++rec_.counters.drUpdates;
        if (!drBsr_)
            return;
        std::memcpy(update_, head_, kBsrLength);
        if (extest_)
            board_->Apply(update_, NowNs());
    }

    void UpdateIr() {
        ++rec_.counters.irUpdates;
        SelectInstruction(static_cast<uint8_t>(irShift_ & 0x3F));
    }

    void SelectInstruction(uint8_t ir) {
        ir_ = ir;
        drBsr_ = ir == kInstrExtest || ir == kInstrSamplePreload;
        shiftBsr_ = state_ == TapState::ShiftDr && drBsr_;
        const bool extest = ir == kInstrExtest;
        if (extest != extest_) {
            // EXTEST hands the pins to the update stage; anything else gives them back to the CPU.
            extest_ = extest;
            board_->Apply(extest ? update_ : nullptr, NowNs());
        }
    }

    void EnterReset() {
        // Test-Logic-Reset selects BYPASS (the CPU has no IDCODE) and frees the pins.
        SelectInstruction(kInstrBypass);
    }

    std::string folder_;
    Config config_;
    std::unique_ptr<FileLock> lock_; // held from Open to Close
    MappedFile flash_[2];
    MappedFile eeprom_;
    VcdWriter vcd_;
    mutable Recorder rec_; // port counters are synced into it when read
    std::unique_ptr<Board> board_;
    bool open_ = false;
    uint64_t extraNs_ = 0;

    uint8_t dataRegister_ = 0; // the port's data register on the slow path (with no cable too)
    uint8_t ir_ = kInstrBypass;
    uint8_t irShift_ = kIrCapture;
    uint8_t bypass_ = 0;
    bool drBsr_ = false;
    bool extest_ = false;
    uint8_t bsr_[kSlack + kBsrLength] = {};
    uint8_t update_[kBsrLength] = {};
};

// Whether anything is at `path`, a symlink itself included (even one that leads nowhere).
bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool IsBoxFolder(const std::string& folder) {
    std::error_code ec;
    return fs::is_regular_file(PathOf(Join(folder, kConfigFile)), ec);
}

} // namespace

const char* TapStateName(TapState s) {
    static const char* const names[] = {"Test-Logic-Reset", "Run-Test/Idle",  "Select-DR-Scan", "Capture-DR",
                                        "Shift-DR",         "Exit1-DR",       "Pause-DR",       "Exit2-DR",
                                        "Update-DR",        "Select-IR-Scan", "Capture-IR",     "Shift-IR",
                                        "Exit1-IR",         "Pause-IR",       "Exit2-IR",       "Update-IR"};
    return names[static_cast<int>(s)];
}

const char* ViolationName(ViolationKind k) {
    switch (k) {
    case ViolationKind::DataBusContention:
        return "data bus contention";
    case ViolationKind::OeWeLowTogether:
        return "OE and WE low together";
    case ViolationKind::BothChipsSelected:
        return "both chips selected";
    case ViolationKind::EraseProtected:
        return "erase of a protected sector";
    case ViolationKind::ProgramProtected:
        return "program in a protected sector";
    case ViolationKind::ProgramNotErased:
        return "program of a word not erased";
    case ViolationKind::WriteWhileBusy:
        return "write to a busy chip";
    case ViolationKind::I2cSclSdaTogether:
        return "I2C SCL and SDA changed together";
    case ViolationKind::I2cConditionInByte:
        return "I2C start/stop inside a byte";
    case ViolationKind::SdaContention:
        return "SDA contention";
    }
    return "?";
}

bool Box::Create(const std::string& folder, std::string& error) {
    return Create(folder, Config{}, error);
}

bool Box::Create(const std::string& folder, const Config& config, std::string& error) {
    std::error_code ec;
    if (IsBoxFolder(folder)) {
        error = StrPrintf("\"%s\" already holds a box; open it, or choose an empty folder for a new one",
                          folder.c_str());
        return false;
    }
    for (const char* name : {kImageU202, kImageU203, kImageEeprom}) {
        if (fs::exists(PathOf(Join(folder, name)), ec)) {
            error =
                StrPrintf("\"%s\" already holds %s; choose an empty folder so that no image is overwritten",
                          folder.c_str(), name);
            return false;
        }
    }
    // What this creation makes, so that a failure part way (a full disk, a file that cannot be
    // created) takes it all away again and leaves no half-made box: the folders that did not
    // exist, deepest first, and the files. Nothing that existed before is touched.
    std::vector<fs::path> madeFolders;
    for (fs::path p = fs::absolute(PathOf(folder), ec); !p.empty() && p != p.parent_path() && !Exists(p);
         p = p.parent_path())
        madeFolders.push_back(p);
    std::vector<std::string> madeFiles;
    const auto undo = [&] {
        std::error_code ignored;
        for (const std::string& file : madeFiles)
            fs::remove(PathOf(file), ignored);
        for (const fs::path& made : madeFolders)
            fs::remove(made, ignored); // only while empty: whatever else came in stays
        return false;
    };
    fs::create_directories(PathOf(folder), ec);
    if (!fs::is_directory(PathOf(folder), ec)) {
        error = StrPrintf("cannot create the folder \"%s\"", folder.c_str());
        return undo();
    }
    const auto write = [&](const char* name, const uint8_t* bytes, size_t size) {
        const std::string path = Join(folder, name);
        if (!Exists(path)) // a dangling symlink is not this creation's to remove
            madeFiles.push_back(path);
        return WriteWholeFile(path, bytes, size, error);
    };
    std::vector<uint8_t> bytes(kFlashBytes);
    FillFlashImage(0, bytes.data());
    if (!write(kImageU202, bytes.data(), kFlashBytes))
        return undo();
    FillFlashImage(1, bytes.data());
    if (!write(kImageU203, bytes.data(), kFlashBytes))
        return undo();
    FillEepromImage(bytes.data());
    if (!write(kImageEeprom, bytes.data(), kEepromBytes))
        return undo();
    // The INI comes last: a folder without it is not a box, so a failed creation is never opened.
    const std::string ini = Join(folder, kConfigFile);
    if (!Exists(ini))
        madeFiles.push_back(ini);
    return SaveConfig(ini, config, error) || undo();
}

std::unique_ptr<Box> Box::Open(const std::string& folder, std::string& error, bool* inUse) {
    if (inUse != nullptr)
        *inUse = false;
    if (!IsBoxFolder(folder)) {
        error = StrPrintf("\"%s\" is not a simulated box (no %s)", folder.c_str(), kConfigFile);
        return nullptr;
    }
    // The lock comes first: a second run would otherwise write the chips (and Box.ini) beside the
    // first one, and each would report what only half happened.
    auto lock = std::make_unique<FileLock>();
    const std::string lockFile = Join(folder, kLockFile);
    switch (lock->TryLock(lockFile)) {
    case FileLock::Result::Locked:
        break;
    case FileLock::Result::Busy:
        if (inUse != nullptr)
            *inUse = true;
        error = lock->HolderPid() != 0
                    ? StrPrintf("The simulated box in %s is in use by process %lu.", folder.c_str(),
                                lock->HolderPid())
                    : StrPrintf("The simulated box in %s is in use by another process.", folder.c_str());
        return nullptr;
    case FileLock::Result::Failed:
#ifdef _WIN32
        error = StrPrintf("cannot create the lock file \"%s\" (error %d); the box folder must be writable",
                          lockFile.c_str(), lock->Error());
#else
        error = StrPrintf("cannot create the lock file \"%s\": %s; the box folder must be writable",
                          lockFile.c_str(), std::strerror(lock->Error()));
#endif
        return nullptr;
    }
    Config config;
    if (!LoadConfig(Join(folder, kConfigFile), config, error))
        return nullptr;
    auto box = std::make_unique<BoxModel>(folder, std::move(config), std::move(lock));
    if (!box->Start(error))
        return nullptr;
    return box;
}

bool Box::ReportFolder(const std::string& folder, std::string& report, std::string& error) {
    if (!IsBoxFolder(folder)) {
        error = StrPrintf("\"%s\" is not a simulated box (no %s)", folder.c_str(), kConfigFile);
        return false;
    }
    const std::string ini = Join(folder, kConfigFile);
    Config config;
    if (!LoadConfig(ini, config, error))
        return false;
    report = StrPrintf("Simulated PACE2500N box in %s\n", folder.c_str());
    report += DescribeConfig(config);
    report += "Last session:\n";
    report += ReadSessionText(ini);
    return true;
}

} // namespace velmora::sim
