#pragma once
// The operating system's own error codes for the failures the program reports itself: errno
// values on Linux, Win32 error codes on Windows (87 for an invalid parameter, not EINVAL), so that
// the system's message text for the code (SystemErrorText) is the right one on each system.

#include <cstdint>

#if defined(_WIN32)
#include <winerror.h>
#else
#include <cerrno>
#endif

namespace velmora {

#if defined(_WIN32)
inline constexpr uint32_t kSysInvalidParameter = ERROR_INVALID_PARAMETER; // 87
inline constexpr uint32_t kSysFileNotFound = ERROR_FILE_NOT_FOUND;        // 2
inline constexpr uint32_t kSysPathNotFound = ERROR_PATH_NOT_FOUND;        // 3
inline constexpr uint32_t kSysAccessDenied = ERROR_ACCESS_DENIED;         // 5
inline constexpr uint32_t kSysBadHandle = ERROR_INVALID_HANDLE;           // 6
inline constexpr uint32_t kSysNoDevice = ERROR_DEV_NOT_EXIST;             // 55
inline constexpr uint32_t kSysIoError = ERROR_IO_DEVICE;                  // 1117
inline constexpr uint32_t kSysBusy = ERROR_BUSY;                          // 170
inline constexpr uint32_t kSysNotSupported = ERROR_NOT_SUPPORTED;         // 50
#else
inline constexpr uint32_t kSysInvalidParameter = EINVAL;
inline constexpr uint32_t kSysFileNotFound = ENOENT;
inline constexpr uint32_t kSysPathNotFound = ENOENT;
inline constexpr uint32_t kSysAccessDenied = EACCES;
inline constexpr uint32_t kSysBadHandle = EBADF;
inline constexpr uint32_t kSysNoDevice = ENODEV;
inline constexpr uint32_t kSysIoError = EIO;
inline constexpr uint32_t kSysBusy = EBUSY;
inline constexpr uint32_t kSysNotSupported = ENOSYS;
#endif

} // namespace velmora
