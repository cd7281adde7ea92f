#include "driver/ftdi/FtdiBackend.h"

#include "core/Format.h"
#include "core/WindowPorts.h"
#include "driver/PortRequest.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora {

namespace {

// The MPSSE's JTAG lines on the low byte of the channel.
constexpr uint16_t kPinTck = 0x01;
constexpr uint16_t kPinTdi = 0x02;
constexpr uint16_t kPinTdo = 0x04;
constexpr uint16_t kPinTms = 0x08;
// The cable's bits in the data byte of a parallel port (and TDO in its status byte).
constexpr uint8_t kDataTms = VTKD_TMS;
constexpr uint8_t kDataTck = VTKD_TCK;
constexpr uint8_t kDataTdi = VTKD_TDI;
constexpr uint8_t kDataTrst = VTKD_NTRST;
constexpr uint8_t kStatusTdo = VTKD_TDO;

// A batch is sent once its commands pass this size even when nobody waits for it yet.
constexpr size_t kBatchBytes = 48 * 1024;
// libftdi's default write chunk: one bulk OUT transfer.
constexpr size_t kTransferBytes = 4096;
// An unknown opcode sent at the end of every batch: the chip's answer 0xFA 0xAA proves that the
// answer stream is in step (a refused command would have put two bytes of its own in it).
constexpr uint8_t kMarker = 0xAA;
// The longest TMS command used: with 7 bits some chips also drive bit 7 (TDI) onto TMS.
constexpr size_t kTmsBitsMax = 6;

void AppendLength16(std::vector<uint8_t>& out, size_t n) {
    out.push_back(static_cast<uint8_t>((n - 1) & 0xFFu));
    out.push_back(static_cast<uint8_t>(((n - 1) >> 8) & 0xFFu));
}

std::string DeviceLine(const FtdiDeviceInfo& d) {
    std::string line = StrPrintf("  %04x:%04x on bus %u, device %u: %s", d.vendorId, d.productId, d.bus,
                                 d.address, FtdiChipName(d.Chip()));
    if (d.serial.empty() && d.description.empty())
        line += " (its names cannot be read: no permission on the device)";
    else
        line += StrPrintf(", serial \"%s\", \"%s\"", d.serial.c_str(), d.description.c_str());
    return line;
}

} // namespace

FtdiBackend::FtdiBackend(std::unique_ptr<IFtdiUsb> usb, FtdiOptions options, const AppState& state)
    : usb_(std::move(usb)), options_(std::move(options)),
      state_(state), recorder_{&RecordWrite, &RecordRead, this} {}

FtdiBackend::~FtdiBackend() {
    Close();
}

bool FtdiBackend::OpenFail(IMessageBoxes& boxes, uint32_t& errorCode, uint32_t code,
                           const std::string& text) {
    boxes.ShowMessage(MessageBoxRequest{text, "Error", MsgIcon::Error, MsgButtons::Ok, false});
    errorCode = code;
    if (usb_)
        usb_->Close();
    return false;
}

std::string FtdiBackend::DeviceText() const {
    std::string text = StrPrintf("%s %04x:%04x (bus %u, device %u", FtdiChipName(chip_), device_.vendorId,
                                 device_.productId, device_.bus, device_.address);
    if (!device_.serial.empty())
        text += ", serial " + device_.serial;
    return text + StrPrintf(", channel %c)", 'A' + static_cast<int>(options_.channel));
}

bool FtdiBackend::Open(IMessageBoxes& boxes, uint32_t& errorCode) {
    Close();
    errorCode = 0;
    boxes_ = &boxes;
    lostCode_ = 0;
    if (!usb_)
        return OpenFail(
            boxes, errorCode, ENOSYS,
            "This build of the program has no FTDI adapter support (libftdi1 was not found when it was "
            "built). Install libftdi1-dev and build it again, or use a parallel port.");

    const uint16_t vendor = options_.vendorId != 0 ? options_.vendorId : kFtdiVendorId;
    std::vector<FtdiDeviceInfo> found;
    if (const int r = usb_->FindDevices(vendor, options_.productId, found); r < 0)
        return OpenFail(boxes, errorCode, EIO, "Cannot list the USB devices: " + usb_->ErrorText());
    std::vector<FtdiDeviceInfo> matching;
    for (const FtdiDeviceInfo& d : found)
        if (FtdiMpsseChannels(d.Chip()) > 0 && (options_.serial.empty() || d.serial == options_.serial))
            matching.push_back(d);
    if (static_cast<size_t>(options_.index) >= matching.size()) {
        // Everything FTDI that is plugged in, so that the user can name the right one.
        std::vector<FtdiDeviceInfo> all;
        usb_->FindDevices(kFtdiVendorId, 0, all);
        if (vendor != kFtdiVendorId)
            all.insert(all.end(), found.begin(), found.end());
        std::string text = "No FTDI adapter with an MPSSE matches the chosen port access";
        if (options_.vendorId != 0)
            text += StrPrintf(" (ids %04x:%04x)", options_.vendorId, options_.productId);
        if (!options_.serial.empty())
            text += " (serial " + options_.serial + ")";
        if (options_.index > 0)
            text += StrPrintf(" (index %d)", options_.index);
        if (all.empty()) {
            text +=
                ".\nNo FTDI USB device is plugged in: plug the adapter in and try again (lsusb lists it with "
                "vendor id 0403).";
        } else {
            text += ".\nFTDI devices present:\n";
            for (const FtdiDeviceInfo& d : all)
                text += DeviceLine(d) + "\n";
            text += "Name one with --port-access ftdi:VID:PID,serial=SERIAL or ,index=N.";
        }
        return OpenFail(boxes, errorCode, ENODEV, text);
    }
    device_ = matching[static_cast<size_t>(options_.index)];
    chip_ = device_.Chip();
    if (static_cast<int>(options_.channel) >= FtdiMpsseChannels(chip_))
        return OpenFail(boxes, errorCode, EINVAL,
                        StrPrintf("The %s has no MPSSE on channel %c: use channel=A%s.", FtdiChipName(chip_),
                                  'A' + static_cast<int>(options_.channel),
                                  FtdiMpsseChannels(chip_) > 1 ? " or channel=B" : ""));
    if (options_.trstLine >= 8 && !FtdiHasHighByte(chip_))
        return OpenFail(boxes, errorCode, EINVAL,
                        StrPrintf("The %s has no xCBUS lines for nTRST: use trst=ADBUS4..7 or trst=none.",
                                  FtdiChipName(chip_)));

    bool detached = false;
    if (const int r = usb_->Open(device_, options_.channel, detached); r < 0) {
        const std::string where = StrPrintf("the FTDI adapter on bus %u, device %u (/dev/bus/usb/%03u/%03u)",
                                            device_.bus, device_.address, device_.bus, device_.address);
        if (r == -EACCES)
            return OpenFail(
                boxes, errorCode, EACCES,
                "No permission to use " + where +
                                ".\nInstall the udev rule " + std::string(kFtdiUdevRuleFile) +
                                " that comes with the program (an installation to /usr puts it in "
                                "/usr/lib/udev/rules.d; otherwise copy it from the program's share/velmora folder: "
                                "sudo cp " + std::string(kFtdiUdevRuleFile) +
                                " /etc/udev/rules.d/), run sudo udevadm control --reload-rules, add yourself to the "
                                "group plugdev (sudo usermod -aG plugdev $USER, then log in again) and plug the "
                                "adapter in again.");
        if (r == -EBUSY)
            return OpenFail(
                boxes, errorCode, EBUSY,
                where +
                    " is in use by another program. Close it (another JTAG or serial tool) and try again.");
        return OpenFail(boxes, errorCode, r == -ENODEV ? ENODEV : EIO,
                        "Cannot open " + where + ": " + usb_->ErrorText());
    }
    if (detached)
        boxes.ShowMessage(MessageBoxRequest{StrPrintf("The kernel's serial driver (ftdi_sio) was using "
                                                      "channel %c of the FTDI adapter as a serial port; "
                                                      "it has been detached so that this program can drive "
                                                      "JTAG on it. Unplug and replug the adapter "
                                                      "to get the serial port back.",
                                                      'A' + static_cast<int>(options_.channel)),
                                            "Information", MsgIcon::Information, MsgButtons::Ok, false});
    if (!SetUp(boxes, errorCode))
        return false;
    open_ = true;
    return true;
}

bool FtdiBackend::SetUp(IMessageBoxes& boxes, uint32_t& errorCode) {
    const std::string what = "The FTDI adapter " + DeviceText();
    levels_ = kPinTms;
    directions_ = kPinTck | kPinTdi | kPinTms;
    if (options_.trstLine >= 0) {
        levels_ |= static_cast<uint16_t>(1u << options_.trstLine);
        directions_ |= static_cast<uint16_t>(1u << options_.trstLine);
    }
    dataRegister_ = kDataTms | kDataTrst;
    if (usb_->SetBitmode(0, mpsse::kBitmodeReset) < 0 || usb_->SetBitmode(0, mpsse::kBitmodeMpsse) < 0 ||
        usb_->Purge() < 0)
        return OpenFail(boxes, errorCode, EIO,
                        what + " cannot be switched to MPSSE mode: " + usb_->ErrorText());

    // TCK = base / ((1 + divisor) * 2), never faster than asked.
    const uint32_t base = FtdiIsHighSpeed(chip_) ? 60000000u : 12000000u;
    const uint64_t hz = static_cast<uint64_t>(options_.khz) * 1000u;
    uint64_t divisor = (base + 2 * hz - 1) / (2 * hz);
    divisor = divisor == 0 ? 0 : divisor - 1;
    divisor = std::min<uint64_t>(divisor, 0xFFFF);
    tckHz_ = static_cast<uint32_t>(base / ((1 + divisor) * 2));
    answerLimit_ = FtdiReceiveBufferBytes(chip_);

    // The first answer must be the bad-command reply to the marker: then the engine is in step.
    std::vector<uint8_t> setup;
    if (FtdiIsHighSpeed(chip_))
        setup.insert(setup.end(), {mpsse::kDiv5Off, mpsse::kAdaptiveOff, mpsse::kThreePhaseOff});
    setup.insert(setup.end(), {mpsse::kLoopbackOff, mpsse::kDivisor, static_cast<uint8_t>(divisor & 0xFF),
                               static_cast<uint8_t>(divisor >> 8), mpsse::kSetLow,
                               static_cast<uint8_t>(levels_), static_cast<uint8_t>(directions_)});
    if (FtdiHasHighByte(chip_))
        setup.insert(setup.end(), {mpsse::kSetHigh, static_cast<uint8_t>(levels_ >> 8),
                                   static_cast<uint8_t>(directions_ >> 8)});
    setup.insert(setup.end(), {mpsse::kGetLow, kMarker, mpsse::kSendImmediate});
    uint8_t answer[3] = {};
    size_t got = 0;
    int r = usb_->Write(setup.data(), setup.size());
    while (r >= 0 && got < sizeof answer) {
        r = usb_->Read(answer + got, sizeof answer - got, 1000);
        if (r > 0)
            got += static_cast<size_t>(r);
        else if (r == 0)
            break;
    }
    if (r < 0)
        return OpenFail(boxes, errorCode, r == -ENODEV ? ENODEV : EIO,
                        what + " failed during set-up: " + usb_->ErrorText());
    if (got >= 2 && answer[0] == mpsse::kBadCommand && answer[1] != kMarker)
        return OpenFail(
            boxes, errorCode, EIO,
            StrPrintf("%s refused the MPSSE command %02X hex.: it is not the chip its USB ids say (%s).",
                      what.c_str(), answer[1], FtdiChipName(chip_)));
    if (got != sizeof answer || answer[1] != mpsse::kBadCommand || answer[2] != kMarker)
        return OpenFail(boxes, errorCode, EIO,
                        what + " does not answer as an MPSSE engine. Unplug it, plug it in again and retry.");
    return true;
}

void FtdiBackend::Close() {
    if (!open_)
        return;
    // Writes still in the batch (the last TAP reset) reach the pins before the device closes.
    if (lostCode_ == 0)
        Flush();
    usb_->Close();
    open_ = false;
    batch_.clear();
    queued_.clear();
    batchAnswer_ = 0;
}

std::string FtdiBackend::Describe() const {
    return open_ ? "FTDI adapter " + DeviceText() : "FTDI adapter";
}

uint16_t FtdiBackend::LevelsFor(uint8_t data) const {
    uint16_t levels = static_cast<uint16_t>(levels_ & ~(kPinTck | kPinTdi | kPinTms));
    if (data & kDataTck)
        levels |= kPinTck;
    if (data & kDataTdi)
        levels |= kPinTdi;
    if (data & kDataTms)
        levels |= kPinTms;
    if (options_.trstLine >= 0) {
        const uint16_t trst = static_cast<uint16_t>(1u << options_.trstLine);
        levels = static_cast<uint16_t>((data & kDataTrst) ? (levels | trst) : (levels & ~trst));
    }
    return levels;
}

void FtdiBackend::AppendPins(uint8_t data) {
    const uint16_t before = levels_;
    levels_ = LevelsFor(data);
    dataRegister_ = data;
    batch_.insert(batch_.end(),
                  {mpsse::kSetLow, static_cast<uint8_t>(levels_), static_cast<uint8_t>(directions_)});
    if (((before ^ levels_) & 0xFF00u) != 0)
        batch_.insert(batch_.end(), {mpsse::kSetHigh, static_cast<uint8_t>(levels_ >> 8),
                                     static_cast<uint8_t>(directions_ >> 8)});
}

uint32_t FtdiBackend::Perform(uint32_t requestCode, void* record, size_t size) {
    if (!open_)
        return EBADF;
    if (record == nullptr)
        return InvalidParameterCode();
    if (requestCode == IOCTL_VTKD_IDENTIFY) {
        if (size < 4)
            return InvalidParameterCode();
        const uint32_t version = 2;
        std::memcpy(record, &version, sizeof version);
        return 0;
    }
    if (requestCode == IOCTL_VTKD_JTAG_SCAN) {
        if (size < sizeof(JtagScanRequest))
            return InvalidParameterCode();
        return Scan(*static_cast<JtagScanRequest*>(record), true);
    }
    if (requestCode != IOCTL_VTKD_WRITE_PORT && requestCode != IOCTL_VTKD_READ_PORT)
        return InvalidParameterCode();
    if (size < sizeof(PortIoRequest))
        return InvalidParameterCode();
    PortIoRequest r;
    std::memcpy(&r, record, sizeof r);
    const uint32_t base = state_.PortAddress;
    if (base == 0 || r.Port < base || r.Port > base + 2u)
        return ENXIO;
    if (lostCode_ != 0)
        return lostCode_;
    const uint32_t reg = r.Port - base;
    if (requestCode == IOCTL_VTKD_WRITE_PORT) {
        if (reg == 1)
            return InvalidParameterCode(); // the status register is read only
        if (reg == 0) {
            AppendPins(static_cast<uint8_t>(r.Value & 0xFFu));
            if (batch_.size() >= kBatchBytes)
                return Flush();
        }
        return 0;
    }
    uint8_t value = 0;
    if (reg == 0) {
        value = dataRegister_;
    } else if (reg == 1) {
        // The pins' levels, read after every command before it has taken effect. Its answer and
        // the marker's must still fit the chip's receive buffer behind the queued scans'.
        if (batchAnswer_ + 3 > answerLimit_)
            if (const uint32_t code = Flush())
                return code;
        const uint32_t at = batchAnswer_;
        batch_.push_back(mpsse::kGetLow);
        ++batchAnswer_;
        std::vector<uint8_t> answer;
        if (const uint32_t code = Exchange(answer))
            return code;
        value = (answer[at] & kPinTdo) ? kStatusTdo : 0;
    }
    r.Value = (r.Value & 0xFFFFFF00u) | value;
    std::memcpy(record, &r, sizeof r);
    return 0;
}

uint32_t FtdiBackend::QueueScan(JtagScanRequest& request) {
    if (!open_)
        return EBADF;
    return Scan(request, !queueing_);
}

uint32_t FtdiBackend::Flush() {
    if (!open_)
        return EBADF;
    std::vector<uint8_t> answer;
    return Exchange(answer);
}

uint32_t FtdiBackend::Scan(JtagScanRequest& request, bool wait) {
    if (request.Port != 0 && request.Port != state_.PortAddress)
        return ENXIO;
    if (lostCode_ != 0)
        return lostCode_;
    clocks_.clear();
    recorded_ = dataRegister_;
    readNext_ = false;
    if (VtkdJtagScan(&recorder_, &request) != VTKD_SUCCESS)
        return InvalidParameterCode();
    // The walk drives nTRST high on every write: raise it first if a bit-banged write left it low.
    if (options_.trstLine >= 0 && (levels_ & (1u << options_.trstLine)) == 0)
        AppendPins(static_cast<uint8_t>(dataRegister_ | kDataTrst));

    std::vector<uint8_t> commands;
    std::vector<uint32_t> bits;
    uint32_t answerBytes = 0;
    uint16_t levelsAfter = 0;
    Encode(clocks_, commands, bits, answerBytes);
    // The walk's last write leaves TCK low with TMS high and TDI low: set the pins so, as the
    // walk does, rather than leaving TDI at the last clock's level.
    levelsAfter = LevelsFor(recorded_);
    commands.insert(commands.end(),
                    {mpsse::kSetLow, static_cast<uint8_t>(levelsAfter), static_cast<uint8_t>(directions_)});
    // The answers of one batch must fit the chip's receive buffer (with the marker's two bytes).
    if (batchAnswer_ + answerBytes + 2 > answerLimit_ || batch_.size() + commands.size() > kBatchBytes)
        if (const uint32_t code = Flush())
            return code;
    for (uint32_t& bit : bits)
        bit += batchAnswer_ * 8;
    batch_.insert(batch_.end(), commands.begin(), commands.end());
    batchAnswer_ += answerBytes;
    traffic_.tckClocks += clocks_.size();
    if (!bits.empty())
        queued_.push_back(QueuedScan{&request, std::move(bits)});
    dataRegister_ = recorded_;
    levels_ = levelsAfter;
    return wait ? Flush() : 0;
}

void FtdiBackend::Encode(const std::vector<Clock>& clocks, std::vector<uint8_t>& out,
                         std::vector<uint32_t>& readBits, uint32_t& answerBytes) {
    bool tmsPin = (levels_ & kPinTms) != 0;
    auto dataOut = [&](size_t a, size_t b) {
        const size_t n = b - a;
        const size_t bytes = n / 8;
        if (bytes > 0) {
            out.push_back(mpsse::kBytesOut);
            AppendLength16(out, bytes);
            for (size_t q = 0; q < bytes; ++q) {
                uint8_t v = 0;
                for (size_t k = 0; k < 8; ++k)
                    v = static_cast<uint8_t>(v | (clocks[a + q * 8 + k].tdi ? 1u << k : 0u));
                out.push_back(v);
            }
        }
        if (const size_t rem = n % 8) {
            uint8_t v = 0;
            for (size_t k = 0; k < rem; ++k)
                v = static_cast<uint8_t>(v | (clocks[a + bytes * 8 + k].tdi ? 1u << k : 0u));
            out.insert(out.end(), {mpsse::kBitsOut, static_cast<uint8_t>(rem - 1), v});
        }
    };
    auto dataInOut = [&](size_t a, size_t b) {
        const size_t n = b - a;
        const size_t bytes = n / 8;
        if (bytes > 0) {
            out.push_back(mpsse::kBytesInOut);
            AppendLength16(out, bytes);
            for (size_t q = 0; q < bytes; ++q) {
                uint8_t v = 0;
                for (size_t k = 0; k < 8; ++k) {
                    const Clock& c = clocks[a + q * 8 + k];
                    v = static_cast<uint8_t>(v | (c.tdi ? 1u << k : 0u));
                    if (c.read)
                        readBits.push_back(static_cast<uint32_t>((answerBytes + q) * 8 + k));
                }
                out.push_back(v);
            }
            answerBytes += static_cast<uint32_t>(bytes);
        }
        if (const size_t rem = n % 8) {
            // Bit-mode answers arrive shifted in from the top: n bits end in bits 8-n .. 7.
            uint8_t v = 0;
            for (size_t k = 0; k < rem; ++k) {
                const Clock& c = clocks[a + bytes * 8 + k];
                v = static_cast<uint8_t>(v | (c.tdi ? 1u << k : 0u));
                if (c.read)
                    readBits.push_back(static_cast<uint32_t>(answerBytes * 8 + (8 - rem) + k));
            }
            out.insert(out.end(), {mpsse::kBitsInOut, static_cast<uint8_t>(rem - 1), v});
            ++answerBytes;
        }
    };

    size_t i = 0;
    while (i < clocks.size()) {
        if (!clocks[i].tms && !tmsPin) {
            // TMS already low: a run of shift clocks goes out as data commands, reading only the
            // stretch from the first to the last bit someone wants.
            size_t j = i;
            while (j < clocks.size() && !clocks[j].tms)
                ++j;
            size_t first = j, last = j;
            for (size_t k = i; k < j; ++k)
                if (clocks[k].read) {
                    if (first == j)
                        first = k;
                    last = k;
                }
            if (first == j) {
                dataOut(i, j);
            } else {
                dataOut(i, first);
                dataInOut(first, last + 1);
                dataOut(last + 1, j);
            }
            i = j;
            continue;
        }
        // TMS commands: up to six clocks with one TDI level (bit 7 holds TDI for all of them).
        const bool tdi = clocks[i].tdi;
        size_t j = i;
        bool read = false;
        while (j < clocks.size() && j - i < kTmsBitsMax && clocks[j].tdi == tdi) {
            read = read || clocks[j].read;
            ++j;
            if (!clocks[j - 1].tms && j < clocks.size() && !clocks[j].tms)
                break; // TMS is low now: the shift clocks that follow go as data
        }
        const size_t n = j - i;
        uint8_t v = tdi ? 0x80 : 0x00;
        for (size_t k = 0; k < n; ++k) {
            v = static_cast<uint8_t>(v | (clocks[i + k].tms ? 1u << k : 0u));
            if (read && clocks[i + k].read)
                readBits.push_back(static_cast<uint32_t>(answerBytes * 8 + (8 - n) + k));
        }
        out.insert(out.end(), {read ? mpsse::kTmsInOut : mpsse::kTmsOut, static_cast<uint8_t>(n - 1), v});
        if (read)
            ++answerBytes;
        tmsPin = clocks[j - 1].tms;
        i = j;
    }
}

uint32_t FtdiBackend::UsbFailure(int result, const char* what) {
    lostCode_ = result == -ENODEV ? ENODEV : EIO;
    batch_.clear();
    queued_.clear();
    batchAnswer_ = 0;
    if (boxes_)
        boxes_->ShowMessage(MessageBoxRequest{
            StrPrintf(
                "The FTDI adapter %s %s%s%s.\nThe adapter may have been unplugged or the USB connection "
                "failed; nothing more is sent to it. Check the cable, plug the adapter in again and start "
                "the "
                "job again.",
                DeviceText().c_str(), what, usb_->ErrorText().empty() ? "" : ": ", usb_->ErrorText().c_str()),
            "Error", MsgIcon::Error, MsgButtons::Ok, false});
    return lostCode_;
}

uint32_t FtdiBackend::Exchange(std::vector<uint8_t>& answer) {
    if (lostCode_ != 0)
        return lostCode_;
    if (batch_.empty())
        return 0;
    const bool wantAnswer = batchAnswer_ > 0;
    if (wantAnswer)
        batch_.insert(batch_.end(), {kMarker, mpsse::kSendImmediate});
    const size_t expected = wantAnswer ? batchAnswer_ + 2 : 0;
    const int w = usb_->Write(batch_.data(), batch_.size());
    traffic_.writeCalls += 1;
    traffic_.transfersOut += (batch_.size() + kTransferBytes - 1) / kTransferBytes;
    traffic_.bytesOut += batch_.size();
    if (w < 0 || static_cast<size_t>(w) != batch_.size())
        return UsbFailure(w < 0 ? w : -EIO, "did not take the commands");
    batch_.clear();
    answer.assign(expected, 0);
    size_t got = 0;
    while (got < expected) {
        // Generous: a whole batch takes well under a second even at the slowest TCK.
        const int r = usb_->Read(answer.data() + got, expected - got, 5000);
        traffic_.readCalls += 1;
        if (r < 0)
            return UsbFailure(r, "stopped answering");
        if (r == 0)
            return UsbFailure(-EIO, "did not answer in time");
        got += static_cast<size_t>(r);
    }
    traffic_.bytesIn += got;
    batchAnswer_ = 0;
    if (!wantAnswer)
        return 0;
    traffic_.roundTrips += 1;
    if (answer[expected - 2] != mpsse::kBadCommand || answer[expected - 1] != kMarker)
        return UsbFailure(-EIO, "answered out of step (a command was refused)");
    for (const QueuedScan& q : queued_) {
        size_t k = 0;
        for (uint32_t i = 0; i < q.request->BitCount; ++i)
            if (q.request->SampleMask[i]) {
                const uint32_t bit = q.bits[k++];
                q.request->TdoBits[i] = static_cast<uint8_t>((answer[bit / 8] >> (bit % 8)) & 1u);
            }
    }
    queued_.clear();
    return 0;
}

void FtdiBackend::RecordWrite(void* context, uint32_t, uint8_t value) {
    auto* self = static_cast<FtdiBackend*>(context);
    if (!(self->recorded_ & kDataTck) && (value & kDataTck)) {
        self->clocks_.push_back(Clock{(value & kDataTms) != 0, (value & kDataTdi) != 0, self->readNext_});
        self->readNext_ = false;
    }
    self->recorded_ = value;
}

uint8_t FtdiBackend::RecordRead(void* context, uint32_t) {
    // The TDO bit arrives with the answer; the scan's placeholder is overwritten then.
    static_cast<FtdiBackend*>(context)->readNext_ = true;
    return 0;
}

} // namespace velmora
