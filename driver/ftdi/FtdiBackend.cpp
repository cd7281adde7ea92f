#include "driver/ftdi/FtdiBackend.h"

#include "core/Format.h"
#include "core/SystemCodes.h"
#include "core/WindowInterfaces.h"
#include "driver/ScanWalk.h"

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
constexpr size_t kBatchBytes = size_t{48} * 1024;
// The address the pin recorder's walk runs at: the adapter has none, and the walk refuses only 0.
constexpr uint32_t kWalkPort = 1;
// libftdi's default write chunk: one bulk OUT transfer.
constexpr size_t kTransferBytes = 4096;
// Where the user sees that an adapter is plugged in.
#if defined(_WIN32)
constexpr char kPluggedInHint[] =
    "(with FTDI's driver installed, Device Manager lists it as \"USB Serial Converter\")";
#else
constexpr char kPluggedInHint[] = "(lsusb lists it with vendor id 0403)";
#endif

// FTDI's D2XX library (Windows) tells no bus position.
bool KnowsBus(const FtdiDeviceInfo& d) {
    return d.bus != 0 || d.address != 0;
}

std::string DeviceLine(const FtdiDeviceInfo& d) {
    if (d.inUse)
        return "  a device that another program has open (its names can be read once that program closes it)";
    std::string line = KnowsBus(d)
                           ? StrPrintf("  %04x:%04x on bus %u, device %u: %s", d.vendorId, d.productId, d.bus,
                                       d.address, FtdiChipName(d.Chip()))
                           : StrPrintf("  %04x:%04x: %s", d.vendorId, d.productId, FtdiChipName(d.Chip()));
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
    std::string text = StrPrintf("%s %04x:%04x (", FtdiChipName(chip_), device_.vendorId, device_.productId);
    if (KnowsBus(device_))
        text += StrPrintf("bus %u, device %u, ", device_.bus, device_.address);
    if (!device_.serial.empty())
        text += "serial " + device_.serial + ", ";
    return text + StrPrintf("channel %c)", 'A' + static_cast<int>(options_.channel));
}

bool FtdiBackend::Open(IMessageBoxes& boxes, uint32_t& errorCode) {
    Close();
    errorCode = 0;
    boxes_ = &boxes;
    lostCode_ = 0;
    if (!usb_)
        return OpenFail(
            boxes, errorCode, kSysNotSupported,
            "This build of the program has no FTDI adapter support (libftdi1 was not found when it was "
            "built). Install libftdi1-dev and build it again, or use a parallel port.");

    const uint16_t vendor = options_.vendorId != 0 ? options_.vendorId : kFtdiVendorId;
    std::vector<FtdiDeviceInfo> found;
    if (const int r = usb_->FindDevices(vendor, options_.productId, found); r == -ENOSYS)
        return OpenFail(boxes, errorCode, kSysNotSupported, usb_->ErrorText());
    else if (r < 0)
        return OpenFail(boxes, errorCode, kSysIoError, "Cannot list the USB devices: " + usb_->ErrorText());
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
            text += std::string(".\nNo FTDI USB device is plugged in: plug the adapter in and try again ") +
                    kPluggedInHint + ".";
        } else {
            text += ".\nFTDI devices present:\n";
            bool inUse = false;
            for (const FtdiDeviceInfo& d : all) {
                text += DeviceLine(d) + "\n";
                inUse = inUse || d.inUse;
            }
            if (inUse)
                text += "A device that another program has open cannot be used: close that program (another "
                        "JTAG or serial tool) and try again.\n";
            text += "Name one with --port-access ftdi:VID:PID,serial=SERIAL or ,index=N.";
        }
        return OpenFail(boxes, errorCode, kSysNoDevice, text);
    }
    device_ = matching[static_cast<size_t>(options_.index)];
    chip_ = device_.Chip();
    if (static_cast<int>(options_.channel) >= FtdiMpsseChannels(chip_))
        return OpenFail(boxes, errorCode, kSysInvalidParameter,
                        StrPrintf("The %s has no MPSSE on channel %c: use channel=A%s.", FtdiChipName(chip_),
                                  'A' + static_cast<int>(options_.channel),
                                  FtdiMpsseChannels(chip_) > 1 ? " or channel=B" : ""));
    if (options_.trstLine >= 8 && !FtdiHasHighByte(chip_))
        return OpenFail(boxes, errorCode, kSysInvalidParameter,
                        StrPrintf("The %s has no xCBUS lines for nTRST: use trst=ADBUS4..7 or trst=none.",
                                  FtdiChipName(chip_)));

    bool detached = false;
    if (const int r = usb_->Open(device_, options_.channel, detached); r < 0) {
        const std::string where =
            KnowsBus(device_) ? StrPrintf("the FTDI adapter on bus %u, device %u (/dev/bus/usb/%03u/%03u)",
                                          device_.bus, device_.address, device_.bus, device_.address)
                              : StrPrintf("the FTDI adapter \"%s\" (serial %s)", device_.description.c_str(),
                                          device_.serial.empty() ? "none" : device_.serial.c_str());
        if (r == -EACCES)
            return OpenFail(
                boxes, errorCode, kSysAccessDenied,
                "No permission to use " + where + ".\nInstall the udev rule " +
                    std::string(kFtdiUdevRuleFile) +
                    " that comes with the program (an installation to /usr puts it in "
                    "/usr/lib/udev/rules.d; otherwise copy it from the program's share/velmora folder: "
                    "sudo cp " +
                    std::string(kFtdiUdevRuleFile) +
                    " /etc/udev/rules.d/), run sudo udevadm control --reload-rules, add yourself to the "
                    "group plugdev (sudo usermod -aG plugdev $USER, then log in again) and plug the "
                    "adapter in again.");
        if (r == -EBUSY)
            return OpenFail(
                boxes, errorCode, kSysBusy,
                where +
                    " is in use by another program. Close it (another JTAG or serial tool) and try again.");
        return OpenFail(boxes, errorCode, r == -ENODEV ? kSysNoDevice : kSysIoError,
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
        return OpenFail(boxes, errorCode, kSysIoError,
                        what + " cannot be switched to MPSSE mode: " + usb_->ErrorText());

    const bool highSpeed = FtdiIsHighSpeed(chip_);
    const uint16_t divisor = MpsseBuilder::DivisorFor(options_.khz, highSpeed);
    tckHz_ = MpsseBuilder::TckHz(divisor, highSpeed);
    answerLimit_ = FtdiReceiveBufferBytes(chip_);

    // The first answer must be the bad-command reply to the marker: then the engine is in step.
    MpsseBuilder setup;
    setup.SetClock(highSpeed, divisor);
    setup.SetLow(static_cast<uint8_t>(levels_), static_cast<uint8_t>(directions_));
    if (FtdiHasHighByte(chip_))
        setup.SetHigh(static_cast<uint8_t>(levels_ >> 8), static_cast<uint8_t>(directions_ >> 8));
    setup.GetLow();
    const uint32_t marker = setup.Marker();
    setup.SendImmediate();
    std::vector<uint8_t> answer(setup.AnswerBytes());
    size_t got = 0;
    int r = usb_->Write(setup.Bytes().data(), setup.Size());
    while (r >= 0 && got < answer.size()) {
        r = usb_->Read(answer.data() + got, answer.size() - got, 1000);
        if (r > 0)
            got += static_cast<size_t>(r);
        else if (r == 0)
            break;
    }
    if (r < 0)
        return OpenFail(boxes, errorCode, r == -ENODEV ? kSysNoDevice : kSysIoError,
                        what + " failed during set-up: " + usb_->ErrorText());
    // A chip that refuses a set-up command answers its bad-command reply before the pins' byte.
    if (got >= 2 && answer[0] == mpsse::kBadCommand && answer[1] != mpsse::kMarker)
        return OpenFail(
            boxes, errorCode, kSysIoError,
            StrPrintf("%s refused the MPSSE command %02X hex.: it is not the chip its USB ids say (%s).",
                      what.c_str(), answer[1], FtdiChipName(chip_)));
    if (got != answer.size() || !MpsseBuilder::MarkerAt(answer, marker))
        return OpenFail(boxes, errorCode, kSysIoError,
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
    batch_.Clear();
    queued_.clear();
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
    batch_.SetLow(static_cast<uint8_t>(levels_), static_cast<uint8_t>(directions_));
    if (((before ^ levels_) & 0xFF00u) != 0)
        batch_.SetHigh(static_cast<uint8_t>(levels_ >> 8), static_cast<uint8_t>(directions_ >> 8));
}

uint32_t FtdiBackend::SetPins(uint32_t /*port*/, uint8_t pins) {
    if (!open_)
        return kSysBadHandle;
    if (lostCode_ != 0)
        return lostCode_;
    AppendPins(pins);
    if (batch_.Size() >= kBatchBytes)
        return Flush();
    return 0;
}

uint32_t FtdiBackend::SampleTdo(uint32_t /*port*/, uint8_t& status) {
    if (!open_)
        return kSysBadHandle;
    if (lostCode_ != 0)
        return lostCode_;
    // The pins' levels, read after every command before it has taken effect. Its answer and the
    // marker's must still fit the chip's receive buffer behind the queued scans'.
    if (batch_.AnswerBytes() + 3 > answerLimit_)
        if (const uint32_t code = Flush())
            return code;
    const uint32_t at = batch_.GetLow();
    std::vector<uint8_t> answer;
    if (const uint32_t code = Exchange(answer))
        return code;
    status = (answer[at] & kPinTdo) ? kStatusTdo : 0;
    return 0;
}

uint32_t FtdiBackend::Scan(const JtagScan& scan) {
    if (!open_)
        return kSysBadHandle;
    return Record(scan, true);
}

uint32_t FtdiBackend::QueueScan(const JtagScan& scan) {
    if (!open_)
        return kSysBadHandle;
    return Record(scan, !queueing_);
}

uint32_t FtdiBackend::Flush() {
    if (!open_)
        return kSysBadHandle;
    std::vector<uint8_t> answer;
    return Exchange(answer);
}

uint32_t FtdiBackend::Record(const JtagScan& scan, bool wait) {
    if (lostCode_ != 0)
        return lostCode_;
    clocks_.clear();
    recorded_ = dataRegister_;
    readNext_ = false;
    if (const uint32_t code = WalkScan(recorder_, scan, kWalkPort))
        return code;
    // The walk drives nTRST high on every write: raise it first if a bit-banged write left it low.
    if (options_.trstLine >= 0 && (levels_ & (1u << options_.trstLine)) == 0)
        AppendPins(static_cast<uint8_t>(dataRegister_ | kDataTrst));

    MpsseBuilder commands;
    std::vector<uint32_t> bits;
    commands.Clocks(clocks_, (levels_ & kPinTms) != 0, bits);
    // The walk's last write leaves TCK low with TMS high and TDI low: set the pins so, as the
    // walk does, rather than leaving TDI at the last clock's level.
    const uint16_t levelsAfter = LevelsFor(recorded_);
    commands.SetLow(static_cast<uint8_t>(levelsAfter), static_cast<uint8_t>(directions_));
    // The answers of one batch must fit the chip's receive buffer (with the marker's two bytes).
    if (batch_.AnswerBytes() + commands.AnswerBytes() + 2 > answerLimit_ ||
        batch_.Size() + commands.Size() > kBatchBytes)
        if (const uint32_t code = Flush())
            return code;
    const uint32_t at = batch_.Append(commands);
    for (uint32_t& bit : bits)
        bit += at * 8;
    traffic_.tckClocks += clocks_.size();
    if (!bits.empty()) {
        std::vector<uint32_t> entries;
        for (uint32_t i = 0; i < scan.bitCount; ++i)
            if (scan.sampleMask[i])
                entries.push_back(i);
        queued_.push_back(QueuedScan{scan.tdoBits, std::move(entries), std::move(bits)});
    }
    dataRegister_ = recorded_;
    levels_ = levelsAfter;
    return wait ? Flush() : 0;
}

uint32_t FtdiBackend::UsbFailure(int result, const char* what) {
    lostCode_ = result == -ENODEV ? kSysNoDevice : kSysIoError;
    batch_.Clear();
    queued_.clear();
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
    if (batch_.Empty())
        return 0;
    // A marker behind the commands that answer: its reply, last, proves the answers in step (a
    // refused command would have put two bytes of its own in them).
    const bool wantAnswer = batch_.AnswerBytes() > 0;
    uint32_t marker = 0;
    if (wantAnswer) {
        marker = batch_.Marker();
        batch_.SendImmediate();
    }
    const size_t expected = batch_.AnswerBytes();
    const size_t size = batch_.Size();
    const int w = usb_->Write(batch_.Bytes().data(), size);
    traffic_.writeCalls += 1;
    traffic_.transfersOut += (size + kTransferBytes - 1) / kTransferBytes;
    traffic_.bytesOut += size;
    if (w < 0 || static_cast<size_t>(w) != size)
        return UsbFailure(w < 0 ? w : -EIO, "did not take the commands");
    batch_.Clear();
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
    if (!wantAnswer)
        return 0;
    traffic_.roundTrips += 1;
    if (!MpsseBuilder::MarkerAt(answer, marker))
        return UsbFailure(-EIO, "answered out of step (a command was refused)");
    for (const QueuedScan& q : queued_)
        for (size_t k = 0; k < q.entries.size(); ++k)
            q.tdoBits[q.entries[k]] = MpsseBuilder::AnswerBit(answer, q.bits[k]) ? 1 : 0;
    queued_.clear();
    return 0;
}

void FtdiBackend::RecordWrite(void* context, uint32_t, uint8_t value) {
    auto* self = static_cast<FtdiBackend*>(context);
    if (!(self->recorded_ & kDataTck) && (value & kDataTck)) {
        self->clocks_.push_back(
            MpsseClock{(value & kDataTms) != 0, (value & kDataTdi) != 0, self->readNext_});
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
