#pragma once
// The cable on an FTDI MPSSE adapter (FT232H, FT2232H, FT4232H, FT2232C/D) through libftdi1 on
// Linux or FTDI's D2XX library on Windows:
//   - SetPins sets TMS, TCK, TDI and nTRST on the adapter's pins (one 0x80 command, 0x82 too
//     when nTRST is on the high byte), so the bit-banged TAP operations work unchanged;
//   - SampleTdo reads the pins (0x81) and returns TDO in bit 4;
//   - a scan runs VtkdJtagScan, the one TAP walk of every back end, on port accessors that
//     record its pin stream: every rising edge of TCK becomes one MPSSE clock carrying that
//     edge's TMS and TDI, every status read marks the TDO bit of the next rising edge to be
//     read. The clocks go out as TMS commands (0x4B/0x6B) and data commands (0x19/0x1B, and
//     0x39/0x3B around the bits to read); TDO is read on the rising edge, as the walk samples it
//     while TCK is low before that edge.
// MpsseBuilder makes every command byte and decodes the answers; this class holds the pins' state
// and the batch, and carries the bytes through IFtdiUsb.
// Writes are held in a batch and go out with the next read, scan or Close; a scan waits for its
// answer unless it was queued (QueueScan), when its TDO bits arrive with the next Flush. A batch
// never asks for more answer bytes than the chip's receive buffer holds, so the chip never stops.
// The adapter is not on a parallel port: it needs no port address and ignores the one a call names.
//
// A USB failure (adapter unplugged, transfer error, an answer out of step) makes the request
// fail with kSysIoError or kSysNoDevice after one box that says what happened; every later request fails the
// same way without touching the USB device again.

#include "core/AppState.h"
#include "driver/Cable.h"
#include "driver/ftdi/FtdiOptions.h"
#include "driver/ftdi/FtdiUsb.h"
#include "driver/ftdi/MpsseBuilder.h"
#include "vtkd/kernel/vtkd_scan.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

struct FtdiTraffic {
    uint64_t bytesOut = 0;     // MPSSE command bytes written
    uint64_t bytesIn = 0;      // answer bytes read
    uint64_t writeCalls = 0;   // Write calls (each one or more bulk transfers)
    uint64_t transfersOut = 0; // bulk OUT transfers of at most 4096 bytes
    uint64_t readCalls = 0;
    uint64_t roundTrips = 0; // batches that waited for an answer
    uint64_t tckClocks = 0;  // TCK cycles the commands make
};

class FtdiBackend : public ICable {
public:
    FtdiBackend(std::unique_ptr<IFtdiUsb> usb, FtdiOptions options, const AppState& state);
    ~FtdiBackend() override;

    FtdiBackend(const FtdiBackend&) = delete;
    FtdiBackend& operator=(const FtdiBackend&) = delete;

    // Finds the adapter, opens its channel and sets up the MPSSE. Failures, each after a box
    // (caption "Error", no owner) that says what to do, and the system's code for it
    // (core/SystemCodes.h: errno on Linux, Win32 codes on Windows): kSysNoDevice no matching
    // adapter (the box lists the FTDI devices present), kSysAccessDenied no permission (the udev
    // rule), kSysBusy held by another program, kSysInvalidParameter a channel the chip has not,
    // kSysIoError the chip does not answer as an MPSSE, kSysNotSupported no USB library.
    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool DeviceLost() const override { return open_ && lostCode_ != 0; }
    bool OnParallelPort() const override { return false; }
    uint32_t SetPins(uint32_t port, uint8_t pins) override;
    uint32_t SampleTdo(uint32_t port, uint8_t& status) override;
    uint32_t Scan(const JtagScan& scan) override;
    uint32_t QueueScan(const JtagScan& scan) override;
    uint32_t Flush() override;
    std::string Describe() const override;

    const FtdiTraffic& Traffic() const { return traffic_; }
    // Off: every queued scan is sent and waited for at once, one round trip each (for comparing
    // the two ways; on by default).
    void SetQueueing(bool on) { queueing_ = on; }
    FtdiChip Chip() const { return chip_; }
    // The TCK frequency set, in Hz (at most the one asked for).
    uint32_t TckHz() const { return tckHz_; }

private:
    struct QueuedScan {
        uint8_t* tdoBits;
        std::vector<uint32_t> entries; // the sampled entries of tdoBits
        std::vector<uint32_t> bits;    // their answer bit positions (byte * 8 + bit)
    };

    bool OpenFail(IMessageBoxes& boxes, uint32_t& errorCode, uint32_t code, const std::string& text);
    bool SetUp(IMessageBoxes& boxes, uint32_t& errorCode);
    // Records the scan's pin stream into the batch; `wait` sends the batch and waits for it.
    uint32_t Record(const JtagScan& scan, bool wait);
    void AppendPins(uint8_t data);
    // The GPIO levels for a data-register byte (the other lines as they are).
    uint16_t LevelsFor(uint8_t data) const;
    uint32_t Exchange(std::vector<uint8_t>& answer); // sends the batch, reads its answer
    uint32_t UsbFailure(int result, const char* what);
    std::string DeviceText() const;

    static void RecordWrite(void* context, uint32_t port, uint8_t value);
    static uint8_t RecordRead(void* context, uint32_t port);

    std::unique_ptr<IFtdiUsb> usb_;
    FtdiOptions options_;
    const AppState& state_;
    IMessageBoxes* boxes_ = nullptr;
    bool open_ = false;
    uint32_t lostCode_ = 0; // set after a USB failure: every later request fails with it
    FtdiDeviceInfo device_;
    FtdiChip chip_ = FtdiChip::Other;
    uint32_t tckHz_ = 0;
    size_t answerLimit_ = 0;

    uint16_t levels_ = 0;      // the GPIO levels driven (bit 8.. = high byte)
    uint16_t directions_ = 0;  // 1 = output
    uint8_t dataRegister_ = 0; // the last data byte written, read back at the base address

    MpsseBuilder batch_;             // commands not sent yet
    std::vector<QueuedScan> queued_; // scans whose TDO bits are in the batch's answer

    // The pin stream of the scan being recorded.
    VtkdPortAccess recorder_{};
    std::vector<MpsseClock> clocks_;
    uint8_t recorded_ = 0;
    bool readNext_ = false;

    FtdiTraffic traffic_;
    bool queueing_ = true;
};

// The udev rule file shipped for the adapters, and where `cmake --install` puts it.
inline constexpr char kFtdiUdevRuleFile[] = "60-velmora-ftdi.rules";

} // namespace velmora
