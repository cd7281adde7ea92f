#include "FakeLinuxKernel.h"

#include "core/Format.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace velmora::test {

namespace {

constexpr unsigned kPpdevMajor = 99;
const std::string kDevParport = "/dev/parport";

} // namespace

std::set<uint32_t> RecordingHardware::Addresses() const {
    std::set<uint32_t> addresses;
    for (const Access& a : log)
        addresses.insert(a.address);
    return addresses;
}

std::vector<uint8_t> RecordingHardware::Written() const {
    std::vector<uint8_t> bytes;
    for (const Access& a : log)
        if (a.write)
            bytes.push_back(a.value);
    return bytes;
}

FakeLinuxKernel::FakeLinuxKernel() = default;

FakePort& FakeLinuxKernel::AddPort(int number, uint32_t base, uint32_t upperBase) {
    FakePort& port = ports_[number];
    port.number = number;
    port.base = base;
    port.upperBase = upperBase;
    return port;
}

size_t FakeLinuxKernel::IoctlCount(unsigned long request) const {
    size_t count = 0;
    for (const Call& c : calls)
        if (c.name == "ioctl" && c.request == request)
            ++count;
    return count;
}

bool FakeLinuxKernel::Claimed(int number) const {
    for (const auto& [fd, file] : files_)
        if (file.major == kPpdevMajor && static_cast<int>(file.minor) == number && file.claimed)
            return true;
    return false;
}

int FakeLinuxKernel::Log(const char* name, unsigned long request, int result) {
    ++callCount;
    if (logCalls)
        calls.push_back(Call{name, request, result});
    return result;
}

std::map<std::string, std::string> FakeLinuxKernel::Files() const {
    std::map<std::string, std::string> files;
    std::string ioports = "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n  0060-0060 : keyboard\n";
    for (const auto& [number, port] : ports_) {
        if (sysctlPresent && port.publishedInSysctl)
            files[StrPrintf("/proc/sys/dev/parport/parport%d/base-addr", number)] =
                StrPrintf("%u\t%u\n", port.base, port.upperBase);
        const uint32_t base = hideIoportAddresses ? 0 : port.base;
        const uint32_t last = hideIoportAddresses ? 0 : port.base + 2;
        ioports += StrPrintf("  %04x-%04x : parport%d\n", base, last, number);
        if (port.upperBase != 0)
            ioports += StrPrintf("  %04x-%04x : parport%d\n", hideIoportAddresses ? 0 : port.upperBase,
                                 hideIoportAddresses ? 0 : port.upperBase + 2, number);
    }
    if (sysctlPresent)
        files["/proc/sys/dev/parport/default/timeslice"] = "200\n";
    ioports += "  03f8-03ff : serial\n0d00-ffff : PCI Bus 0000:00\n";
    files["/proc/ioports"] = ioports;
    return files;
}

int FakeLinuxKernel::OpenDevice(const std::string& path) {
    if (const auto error = openErrors.find(path); error != openErrors.end())
        return Log("open", 0, -error->second);
    OpenFile file;
    if (const auto other = otherDevices.find(path); other != otherDevices.end()) {
        file.major = other->second.first;
        file.minor = other->second.second;
    } else if (path.compare(0, kDevParport.size(), kDevParport) == 0 && ppdevLoaded) {
        // udev creates a node for every port ppdev attached to; a name without one is missing.
        const std::string digits = path.substr(kDevParport.size());
        int number = digits.empty() || digits.size() > 3 ? -1 : 0;
        for (char c : digits)
            number = (number < 0 || c < '0' || c > '9') ? -1 : number * 10 + (c - '0');
        if (number < 0 || !ports_.count(number))
            return Log("open", 0, -ENOENT);
        file.major = kPpdevMajor;
        file.minor = static_cast<unsigned>(number);
    } else {
        return Log("open", 0, -ENOENT);
    }
    const int fd = nextFd_++;
    files_[fd] = file;
    return Log("open", 0, fd);
}

int FakeLinuxKernel::Close(int fd) {
    // Closing a ppdev descriptor releases its claim, as the real driver does.
    return Log("close", 0, files_.erase(fd) ? 0 : -EBADF);
}

int FakeLinuxKernel::Stat(int fd, DeviceNumber& number) {
    const auto file = files_.find(fd);
    if (file == files_.end())
        return Log("stat", 0, -EBADF);
    number.isCharDevice = true;
    number.major = file->second.major;
    number.minor = file->second.minor;
    return Log("stat", 0, 0);
}

int FakeLinuxKernel::Ioctl(int fd, unsigned long request, void* argument) {
    const auto file = files_.find(fd);
    if (file == files_.end())
        return Log("ioctl", request, -EBADF);
    return Log("ioctl", request, DoIoctl(file->second, request, argument));
}

int FakeLinuxKernel::DoIoctl(OpenFile& file, unsigned long request, void* argument) {
    if (file.major != kPpdevMajor)
        return -ENOTTY;
    const auto portIt = ports_.find(static_cast<int>(file.minor));
    switch (request) {
    case PPEXCL:
        if (file.registered)
            return file.exclusive ? 0 : -EINVAL;
        file.exclusive = true;
        return 0;
    case PPCLAIM: {
        if (file.claimed)
            return -EINVAL;
        if (!file.registered) {
            if (portIt == ports_.end())
                return -ENXIO;
            // Exclusive registration is refused while anything else is registered on the port.
            const bool othersHere = portIt->second.otherDriverRegistered || Claimed(portIt->first);
            if (file.exclusive && othersHere)
                return -ENXIO;
            file.registered = true;
        }
        // A shared claim of a port held elsewhere would sleep in the real kernel.
        if (portIt->second.otherDriverRegistered || Claimed(portIt->first))
            return -EINTR;
        file.claimed = true;
        return 0;
    }
    case PPRELEASE:
        if (!file.claimed)
            return -EINVAL;
        file.claimed = false;
        return 0;
    case PPWDATA:
    case PPWCONTROL:
    case PPRDATA:
    case PPRSTATUS:
    case PPRCONTROL: {
        if (!file.claimed)
            return -EINVAL; // "claim the port first"
        FakePort& port = portIt->second;
        auto* byte = static_cast<unsigned char*>(argument);
        const uint32_t offset = request == PPWDATA || request == PPRDATA ? 0 : request == PPRSTATUS ? 1 : 2;
        if (request == PPWDATA || request == PPWCONTROL) {
            if (port.hardware)
                port.hardware->Write(port.base + offset, *byte);
        } else {
            // Exactly one byte is stored at the argument.
            *byte = port.hardware ? port.hardware->Read(port.base + offset) : 0xFF;
        }
        return 0;
    }
    default:
        return -ENOTTY;
    }
}

bool FakeLinuxKernel::ReadTextFile(const std::string& path, std::string& text) {
    const auto files = Files();
    const auto file = files.find(path);
    if (file == files.end())
        return false;
    text = file->second;
    return true;
}

std::vector<std::string> FakeLinuxKernel::ListDirectory(const std::string& path) {
    std::set<std::string> names;
    const std::string prefix = path + "/";
    for (const auto& [name, text] : Files())
        if (name.compare(0, prefix.size(), prefix) == 0)
            names.insert(name.substr(prefix.size(), name.find('/', prefix.size()) - prefix.size()));
    return {names.begin(), names.end()};
}

bool FakeLinuxKernel::PathExists(const std::string& path) {
    if (path == "/sys/class/ppdev")
        return ppdevLoaded;
    std::string text;
    return ReadTextFile(path, text) || !ListDirectory(path).empty();
}

FakePortIo::FakePortIo() {
    static std::atomic<unsigned> made{0};
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100 && lockFolder.empty(); ++attempt) {
        const std::filesystem::path folder =
            base / StrPrintf("velmora-portlocks-%d-%u", static_cast<int>(getpid()), made.fetch_add(1));
        if (std::filesystem::create_directory(folder, ec))
            lockFolder = folder.string();
    }
}

FakePortIo::~FakePortIo() {
    std::error_code ec;
    if (!lockFolder.empty())
        std::filesystem::remove_all(lockFolder, ec);
}

int FakePortIo::Ioperm(uint32_t first, uint32_t count, bool enable) {
    if (!root)
        return -EPERM;
    if (first + count > 0x10000u)
        return -EINVAL;
    for (uint32_t port = first; port < first + count; ++port) {
        if (enable)
            permitted.insert(port);
        else
            permitted.erase(port);
    }
    if (enable)
        grants.emplace_back(first, count);
    return 0;
}

uint8_t FakePortIo::Inb(uint16_t port) {
    if (!permitted.count(port)) {
        violations.push_back(StrPrintf("inb %X", port));
        return 0xFF;
    }
    return hardware ? hardware->Read(port) : 0xFF;
}

void FakePortIo::Outb(uint8_t value, uint16_t port) {
    if (!permitted.count(port)) {
        violations.push_back(StrPrintf("outb %X", port));
        return;
    }
    if (hardware)
        hardware->Write(port, value);
}

} // namespace velmora::test
