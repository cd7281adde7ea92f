#include "platform/FileLock.h"

#include "platform/SafeFile.h"
#include "platform/Utf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora {
namespace {

// The process id at the start of a lock file's text; 0 when there is none.
unsigned long ParsePid(const char* text) {
    char* end = nullptr;
    const unsigned long pid = std::strtoul(text, &end, 10);
    return end != text ? pid : 0;
}

} // namespace

FileLock::~FileLock() {
    Unlock();
}

#ifdef _WIN32

namespace {
// The byte that is locked: far past any text, so that reading the holder's id is never refused.
constexpr DWORD kLockedByteHigh = 0x40000000;
} // namespace

FileLock::Result FileLock::TryLock(const std::string& path) {
    Unlock();
    holder_ = 0;
    error_ = 0;
    HANDLE file = CreateFileW(WideOf(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = static_cast<int>(GetLastError());
        return Result::Failed;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockedByteHigh;
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            char text[32] = {};
            DWORD got = 0;
            OVERLAPPED start{};
            if (ReadFile(file, text, sizeof text - 1, &got, &start))
                holder_ = ParsePid(text);
            CloseHandle(file);
            return Result::Busy;
        }
        error_ = static_cast<int>(code);
        CloseHandle(file);
        return Result::Failed;
    }
    char text[32];
    const int n =
        std::snprintf(text, sizeof text, "%lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    DWORD written = 0;
    OVERLAPPED start{};
    if (WriteFile(file, text, static_cast<DWORD>(n), &written, &start)) {
        SetFilePointer(file, n, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    handle_ = file;
    return Result::Locked;
}

void FileLock::Unlock() {
    if (handle_ == nullptr)
        return;
    // Closing the handle lets go of its locks.
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool FileLock::Locked() const {
    return handle_ != nullptr;
}

namespace {
// The mutex of one file: named after its full path, in either case (Windows names are).
std::string MutexName(const std::string& file) {
    wchar_t full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameW(WideOf(file).c_str(), MAX_PATH * 2, full, nullptr);
    const std::string path = (n > 0 && n < MAX_PATH * 2) ? Utf8Of(std::wstring_view(full, n)) : file;
    unsigned long long hash = 1469598103934665603ull; // FNV-1a
    for (char c : path) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        hash = (hash ^ static_cast<unsigned char>(lower)) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "VelmoraTool.update.%016llx", hash);
    return name;
}
} // namespace

FileUpdateLock::FileUpdateLock(const std::string& file) {
    const std::string name = MutexName(FollowSymlinks(file));
    // Global: two users' sessions on one file wait for each other too; a session may not be
    // allowed that, then its own name space.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, ("Global\\" + name).c_str());
    if (mutex == nullptr)
        mutex = CreateMutexA(nullptr, FALSE, ("Local\\" + name).c_str());
    if (mutex == nullptr)
        return;
    // An abandoned mutex (its holder ended without letting go) is held by this thread now, too.
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    mutex_ = mutex;
}

FileUpdateLock::~FileUpdateLock() {
    if (mutex_ == nullptr)
        return;
    ReleaseMutex(static_cast<HANDLE>(mutex_));
    CloseHandle(static_cast<HANDLE>(mutex_));
}

bool FileUpdateLock::Held() const {
    return mutex_ != nullptr;
}

#else

namespace {
// The folder that holds the file `file` finally names (after its symlinks).
std::string FolderOf(const std::string& file) {
    const std::filesystem::path folder = PathOf(FollowSymlinks(file)).parent_path();
    return folder.empty() ? std::string(".") : NameOf(folder);
}

} // namespace

FileLock::Result FileLock::TryLock(const std::string& path) {
    Unlock();
    holder_ = 0;
    error_ = 0;
    // Never through a symlink, and never anything but a regular file: a lock file in a shared
    // folder (/tmp) must not let another user aim this program's writes at a file of theirs.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) {
        error_ = errno;
        return Result::Failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = EINVAL;
        ::close(fd);
        return Result::Failed;
    }
    int locked;
    do
        locked = flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int code = errno;
        if (code == EWOULDBLOCK) {
            char text[32] = {};
            if (pread(fd, text, sizeof text - 1, 0) > 0)
                holder_ = ParsePid(text);
            ::close(fd);
            return Result::Busy;
        }
        error_ = code;
        ::close(fd);
        return Result::Failed;
    }
    // The id first, then the cut: a reader in between still finds the new id at the start.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%lu\n", static_cast<unsigned long>(getpid()));
    if (pwrite(fd, text, static_cast<size_t>(n), 0) == n)
        (void)ftruncate(fd, n);
    fd_ = fd;
    return Result::Locked;
}

void FileLock::Unlock() {
    if (fd_ < 0)
        return;
    // Closing the last descriptor of the open file lets go of the lock.
    ::close(fd_);
    fd_ = -1;
}

bool FileLock::Locked() const {
    return fd_ >= 0;
}

FileUpdateLock::FileUpdateLock(const std::string& file) {
    const int fd = ::open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    int locked;
    do
        locked = flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

FileUpdateLock::~FileUpdateLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileUpdateLock::Held() const {
    return fd_ >= 0;
}

#endif

} // namespace velmora
