#include "driver/linux/PpdevBackend.h"

#include "core/Format.h"
#include "core/WindowInterfaces.h"
#include "driver/BackendChoice.h"
#include "driver/PortDriver.h"
#include "driver/linux/ParportList.h"

#include <algorithm>
#include <cerrno>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <utility>

namespace velmora {

namespace {

std::string KnownPortsText(const std::vector<ParportInfo>& ports) {
    if (ports.empty())
        return "The kernel knows no parallel port: load the port driver with \"sudo modprobe parport_pc\" "
               "and check "
               "that the port is enabled in the BIOS setup.";
    return "The kernel knows these parallel ports:\n" + DescribeParports(ports);
}

} // namespace

PpdevBackend::PpdevBackend(std::shared_ptr<ILinuxSys> sys, const AppState& state)
    : sys_(std::move(sys)), state_(state) {}

PpdevBackend::PpdevBackend(std::shared_ptr<ILinuxSys> sys, const AppState& state, std::string devicePath)
    : sys_(std::move(sys)), state_(state), namedDevice_(std::move(devicePath)) {}

PpdevBackend::~PpdevBackend() {
    Close();
}

std::string PpdevBackend::Where(const std::string& device, uint32_t base) const {
    return base != 0 ? StrPrintf("%s (port at %X)", device.c_str(), base) : device;
}

bool PpdevBackend::Fail(IMessageBoxes& boxes, uint32_t& errorCode, uint32_t code, const std::string& text) {
    boxes.ShowMessage(MessageBoxRequest{text, "", MsgIcon::Error, MsgButtons::Ok, false});
    errorCode = code;
    return false;
}

bool PpdevBackend::Open(IMessageBoxes& boxes, uint32_t& errorCode) {
    Close();
    errorCode = 0;
    const std::vector<ParportInfo> ports = ListParports(*sys_);
    const uint32_t base = state_.PortAddress;
    std::string device = namedDevice_;

    // Every request names the port by PortAddress, so even a named device needs one.
    if (base == 0)
        return Fail(
            boxes, errorCode, ENODEV,
            "No parallel-port address is set.\n\nSet the port address in the port settings, then try again.");
    if (device.empty()) {
        const auto port =
            std::find_if(ports.begin(), ports.end(), [&](const ParportInfo& p) { return p.base == base; });
        if (port == ports.end() && ports.empty())
            return Fail(boxes, errorCode, ENODEV,
                        StrPrintf("There is no parallel port at address %X.\n\n%s", base,
                                  KnownPortsText(ports).c_str()));
        if (port == ports.end())
            return Fail(
                boxes, errorCode, ENODEV,
                StrPrintf("There is no parallel port at address %X.\n\n%s\nSet one of these addresses in the "
                          "port settings. For a card whose address the kernel does not show, name its device "
                          "instead: %s /dev/parportN.",
                          base, KnownPortsText(ports).c_str(), kPortAccessOption));
        device = port->DevicePath();
    }
    const std::string where = Where(device, base);

    const int fd = sys_->OpenDevice(device);
    if (fd < 0) {
        const int error = -fd;
        if (error == EACCES || error == EPERM)
            return Fail(
                boxes, errorCode, static_cast<uint32_t>(error),
                StrPrintf(
                    "Permission denied opening %s.\n\nThe parallel-port devices belong to the group lp. "
                    "Add your user to it with \"sudo usermod -aG lp $USER\", log out and back in, then "
                    "try again.",
                    where.c_str()));
        // No device node, or a node without a driver behind it: ppdev is not loaded.
        const bool ppdevLoaded = sys_->PathExists("/sys/class/ppdev");
        if ((error == ENOENT && !ppdevLoaded) || error == ENXIO || error == ENODEV)
            return Fail(
                boxes, errorCode, static_cast<uint32_t>(error),
                StrPrintf("Can not open %s: the kernel's ppdev module is not loaded.\n\nLoad it with \"sudo "
                          "modprobe ppdev\" (add ppdev to /etc/modules to load it at every start), then try "
                          "again.",
                          where.c_str()));
        if (error == ENOENT)
            return Fail(boxes, errorCode, static_cast<uint32_t>(error),
                        StrPrintf("%s does not exist.\n\nCheck the device name. %s", where.c_str(),
                                  KnownPortsText(ports).c_str()));
        if (error == EBUSY)
            return Fail(
                boxes, errorCode, EBUSY,
                StrPrintf("%s is busy: another driver or program holds the port.\n\nClose the program that "
                          "uses the port, then try again.",
                          where.c_str()));
        return Fail(boxes, errorCode, static_cast<uint32_t>(error),
                    StrPrintf("Can not open %s.\n\nThe system's reason follows.", where.c_str()));
    }

    // Only ever issue ppdev requests to a ppdev device: a named path could be anything.
    DeviceNumber number;
    if (sys_->Stat(fd, number) != 0 || !number.isCharDevice || number.major != kPpdevMajor) {
        sys_->Close(fd);
        return Fail(
            boxes, errorCode, ENOTTY,
            StrPrintf("%s is not a parallel-port device (ppdev).\n\nName a device such as /dev/parport0.",
                      where.c_str()));
    }

    int result = sys_->Ioctl(fd, PPEXCL, nullptr);
    if (result == 0)
        result = sys_->Ioctl(fd, PPCLAIM, nullptr);
    if (result != 0) {
        sys_->Close(fd);
        const int error = -result;
        const bool portExists = std::any_of(ports.begin(), ports.end(), [&](const ParportInfo& p) {
            return p.number == static_cast<int>(number.minor);
        });
        // The kernel answers ENXIO both for a minor without a port and for a port that another
        // driver (lp) or program has registered on, which rules out the exclusive claim.
        if (error == ENXIO && !portExists)
            return Fail(boxes, errorCode, ENODEV,
                        StrPrintf("There is no parallel port behind %s.\n\n%s", where.c_str(),
                                  KnownPortsText(ports).c_str()));
        if (error == ENXIO || error == EBUSY)
            return Fail(
                boxes, errorCode, EBUSY,
                StrPrintf("%s is busy: another driver or program holds the port, for instance the printer "
                          "driver lp.\n\nClose the program that uses the port, or unload the printer driver "
                          "with \"sudo modprobe -r lp\", then try again.",
                          where.c_str()));
        return Fail(boxes, errorCode, static_cast<uint32_t>(error),
                    StrPrintf("Can not claim %s.\n\nThe system's reason follows.", where.c_str()));
    }

    fd_ = fd;
    device_ = device;
    base_ = base;
    return true;
}

void PpdevBackend::Close() {
    if (fd_ < 0)
        return;
    sys_->Ioctl(fd_, PPRELEASE, nullptr);
    sys_->Close(fd_);
    fd_ = -1;
}

std::string PpdevBackend::Describe() const {
    if (IsOpen())
        return Where(device_, base_);
    return namedDevice_.empty() ? std::string("ppdev") : namedDevice_;
}

int PpdevBackend::WriteRegister(PortRegister reg, uint8_t value) {
    unsigned char byte = value;
    const unsigned long request = reg == PortRegister::Control ? PPWCONTROL : PPWDATA;
    const int result = sys_->Ioctl(fd_, request, &byte);
    return result < 0 ? -result : 0;
}

int PpdevBackend::ReadRegister(PortRegister reg, uint8_t& value) {
    // The kernel stores exactly one byte at the argument.
    unsigned char byte = 0;
    const unsigned long request = reg == PortRegister::Data     ? PPRDATA
                                  : reg == PortRegister::Status ? PPRSTATUS
                                                                : PPRCONTROL;
    const int result = sys_->Ioctl(fd_, request, &byte);
    if (result < 0)
        return -result;
    value = byte;
    return 0;
}

} // namespace velmora
