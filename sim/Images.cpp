#include "sim/Images.h"

#include "core/Format.h"
#include "platform/Utf8.h"
#include "sim/SimBox.h"
#include "sim/Tables.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora::sim {

MappedFile::~MappedFile() {
    Close();
}

#ifdef _WIN32
bool MappedFile::Open(const std::string& path, size_t size, std::string& error) {
    Close();
    HANDLE file = CreateFileW(WideOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = StrPrintf("cannot open \"%s\" (error %lu)", path.c_str(), GetLastError());
        return false;
    }
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file, &length) || static_cast<unsigned long long>(length.QuadPart) != size) {
        error = StrPrintf("\"%s\" is not %zu bytes long", path.c_str(), size);
        CloseHandle(file);
        return false;
    }
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size) : nullptr;
    if (!view) {
        error = StrPrintf("cannot map \"%s\" (error %lu)", path.c_str(), GetLastError());
        if (mapping)
            CloseHandle(mapping);
        CloseHandle(file);
        return false;
    }
    file_ = file;
    mapping_ = mapping;
    data_ = static_cast<uint8_t*>(view);
    size_ = size;
    path_ = path;
    return true;
}

bool MappedFile::SameFile(const std::string& path) const {
    if (!data_)
        return false;
    // The volume and file index of both, as the file system knows them.
    std::error_code ec;
    return std::filesystem::equivalent(PathOf(path), PathOf(path_), ec) && !ec;
}

bool MappedFile::Lost() const {
    return false;
} // an open image cannot be cut short on Windows

void MappedFile::Flush() {
    if (data_)
        FlushViewOfFile(data_, size_);
}

void MappedFile::Close() {
    if (data_) {
        FlushViewOfFile(data_, size_);
        UnmapViewOfFile(data_);
        CloseHandle(static_cast<HANDLE>(mapping_));
        CloseHandle(static_cast<HANDLE>(file_));
    }
    data_ = nullptr;
    size_ = 0;
    path_.clear();
}
#else

namespace {

// A shared mapping of a file that another program cuts short (truncate, or cp, which empties
// the file before it writes) turns every access past the new end into SIGBUS. The mappings
// are kept, so the box stays as fast as memory, and a narrow handler stands in for the crash:
// a fault inside one of the box's mappings replaces that whole mapping by zero pages of its own
// and marks it lost, the access completes on them, and the box's owner sees the mark after the
// request and stops the run with a message (SimBackend). A fault anywhere else goes on to
// the handler that was there before, or ends the program as it always did. The handler only
// reads atomics and makes one mmap call; it never jumps out of the faulting code.
struct GuardedMapping {
    std::atomic<uint8_t*> begin{nullptr};
    std::atomic<size_t> size{0};
    std::atomic<bool> lost{false};
};
constexpr int kGuardedMappings = 64; // three per open box
GuardedMapping g_guarded[kGuardedMappings];
std::mutex g_guardedMutex; // taken by Open and Close, never by the handler
struct sigaction g_previousBus {};

void OnBusError(int signal, siginfo_t* info, void* context) {
    const uint8_t* address = static_cast<const uint8_t*>(info->si_addr);
    for (GuardedMapping& g : g_guarded) {
        uint8_t* begin = g.begin.load(std::memory_order_acquire);
        const size_t size = g.size.load(std::memory_order_acquire);
        if (begin == nullptr || address < begin || address >= begin + size)
            continue;
        if (mmap(begin, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            g.lost.store(true, std::memory_order_release);
            return;
        }
        break; // no memory for the zero pages: the fault ends the program after all
    }
    if ((g_previousBus.sa_flags & SA_SIGINFO) != 0 && g_previousBus.sa_sigaction != nullptr) {
        g_previousBus.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousBus.sa_handler != SIG_DFL && g_previousBus.sa_handler != SIG_IGN) {
        g_previousBus.sa_handler(signal);
        return;
    }
    // The default action: the access faults again on return and ends the program by SIGBUS.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
}

void InstallBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = &OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBus);
    });
}

int GuardMapping(uint8_t* begin, size_t size) {
    InstallBusHandler();
    std::lock_guard<std::mutex> hold(g_guardedMutex);
    for (int i = 0; i < kGuardedMappings; ++i) {
        if (g_guarded[i].begin.load(std::memory_order_relaxed) != nullptr)
            continue;
        g_guarded[i].lost.store(false, std::memory_order_relaxed);
        g_guarded[i].size.store(size, std::memory_order_release);
        g_guarded[i].begin.store(begin, std::memory_order_release);
        return i;
    }
    return -1; // more open images than slots: this one goes unguarded
}

void ReleaseGuard(int slot) {
    if (slot < 0)
        return;
    std::lock_guard<std::mutex> hold(g_guardedMutex);
    g_guarded[slot].begin.store(nullptr, std::memory_order_release);
    g_guarded[slot].size.store(0, std::memory_order_release);
}

} // namespace

bool MappedFile::Lost() const {
    return guard_ >= 0 && g_guarded[guard_].lost.load(std::memory_order_acquire);
}

bool MappedFile::Open(const std::string& path, size_t size, std::string& error) {
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = StrPrintf("cannot open \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) != size) {
        error = StrPrintf("\"%s\" is not %zu bytes long", path.c_str(), size);
        ::close(fd);
        return false;
    }
    // A shared mapping: stores land in the page cache at once and survive a killed process.
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        error = StrPrintf("cannot map \"%s\": %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    guard_ = GuardMapping(data_, size_);
    return true;
}

bool MappedFile::SameFile(const std::string& path) const {
    if (!data_)
        return false;
    // Against the open descriptor, not the path it was opened by: the name may since point
    // elsewhere, the mapping still holds the same inode.
    struct stat mine {
    }, other{};
    return fstat(fd_, &mine) == 0 && stat(path.c_str(), &other) == 0 && mine.st_dev == other.st_dev &&
           mine.st_ino == other.st_ino;
}

void MappedFile::Flush() {
    if (data_ && !Lost())
        msync(data_, size_, MS_SYNC);
}

void MappedFile::Close() {
    if (data_) {
        // A lost mapping holds zero pages of its own; nothing of it may reach the file.
        if (!Lost())
            msync(data_, size_, MS_SYNC);
        ReleaseGuard(guard_);
        munmap(data_, size_);
        ::close(fd_);
    }
    data_ = nullptr;
    size_ = 0;
    fd_ = -1;
    guard_ = -1;
}
#endif

namespace {

// A small deterministic generator (xorshift32), so every new box holds the same contents.
struct Rng {
    uint32_t s;
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

void PutWord(uint8_t* bytes, uint32_t word, uint16_t value) {
    bytes[size_t{2} * word] = static_cast<uint8_t>(value >> 8);
    bytes[size_t{2} * word + 1] = static_cast<uint8_t>(value);
}

// Code-like words: mostly small opcodes and offsets, an occasional erased word.
void FillCode(Rng& rng, uint8_t* bytes, uint32_t firstWord, uint32_t words, uint32_t ffffOneIn) {
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t r = rng.Next();
        uint16_t value;
        if (ffffOneIn && r % ffffOneIn == 0)
            value = 0xFFFF;
        else if ((r >> 8) % 4 == 0)
            value = static_cast<uint16_t>(0x2400 | ((r >> 12) & 0xFF)); // load-immediate look
        else
            value = static_cast<uint16_t>(r >> 16);
        if (value == 0xFFFF && !(ffffOneIn && r % ffffOneIn == 0))
            value = 0xFFFE;
        PutWord(bytes, firstWord + w, value);
    }
}

void PutText(uint8_t* bytes, uint32_t byteOffset, const char* text) {
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the image holds the text without a terminator
    std::memcpy(bytes + byteOffset, text, std::strlen(text));
}

} // namespace

void FillFlashImage(int chip, uint8_t* bytes) {
    std::memset(bytes, 0xFF, kFlashBytes);
    Rng rng{chip == 0 ? 0x2500A202u : 0x2500B203u};
    // Boot loader: reset vectors, then code filling most of each boot sector, the tail erased.
    for (uint32_t v = 0; v < 16; ++v)
        PutWord(bytes, v, static_cast<uint16_t>(0x0400 + 0x20 * v));
    PutText(bytes, 0x40, chip == 0 ? "PACE2500N BOOT U202 V1.07" : "PACE2500N BOOT U203 V1.07");
    for (int s = 0; s < 10; ++s) {
        const Sector& sec = SectorAt(s);
        uint32_t firstWord = sec.start / 2 + (s == 0 ? 0x40 : 0);
        uint32_t words = sec.size / 2 - (s == 0 ? 0x40 : 0);
        uint32_t used = words - words / (4 + static_cast<uint32_t>(s)); // erased tail grows per sector
        FillCode(rng, bytes, firstWord, used, 97);
    }
    // Firmware: a header, code sectors, some erased sectors, a data table near the end.
    const int erasedA = chip == 0 ? 31 : 27;
    const int erasedB = chip == 0 ? 35 : 33;
    for (int s = 10; s < kSectorCount; ++s) {
        const Sector& sec = SectorAt(s);
        if (s == erasedA || s == erasedB || s >= 37 + chip)
            continue; // left erased, as after a firmware update that was shorter
        uint32_t words = sec.size / 2;
        if (s == erasedA - 1 || s == erasedB - 1)
            words -= words / 3 + 17 * static_cast<uint32_t>(s); // partly used sector before a gap
        FillCode(rng, bytes, sec.start / 2, words, 61);
    }
    PutText(bytes, 0x20000, chip == 0 ? "VELMORA FW 4.12 MAIN" : "VELMORA FW 4.12 AUX ");
}

void FillEepromImage(uint8_t* bytes) {
    std::memset(bytes, 0xFF, kEepromBytes);
    Rng rng{0x24C128u};
    PutText(bytes, 0x0000, "PACE2500N");
    bytes[0x10] = 0x9F;
    bytes[0x11] = 0x04; // model code
    // Settings records: 64-byte channel entries (frequency, symbol rate, flags, name).
    for (uint32_t rec = 0; rec < 120; ++rec) {
        uint32_t base = 0x100 + rec * 0x40;
        uint32_t freq = 10700 + rng.Next() % 2050;
        bytes[base] = static_cast<uint8_t>(freq >> 8);
        bytes[base + 1] = static_cast<uint8_t>(freq);
        bytes[base + 2] = static_cast<uint8_t>(rng.Next() % 30 + 1);
        bytes[base + 3] = static_cast<uint8_t>(rng.Next());
        char name[24];
        std::snprintf(name, sizeof name, "CHANNEL %03u", static_cast<unsigned>(rec + 1));
        PutText(bytes, base + 8, name);
    }
    // User settings block near the end, with a checksum byte.
    uint8_t sum = 0;
    for (uint32_t i = 0; i < 63; ++i) {
        bytes[0x3F00 + i] = static_cast<uint8_t>(rng.Next());
        sum = static_cast<uint8_t>(sum + bytes[0x3F00 + i]);
    }
    bytes[0x3F3F] = static_cast<uint8_t>(~sum);
}

bool WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t size, std::string& error) {
    FILE* f = OpenFile(path, "wb");
    if (!f) {
        error = StrPrintf("cannot create \"%s\": %s", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(bytes, 1, size, f) == size;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        error = StrPrintf("cannot write \"%s\": %s", path.c_str(), std::strerror(errno));
    return ok;
}

} // namespace velmora::sim
