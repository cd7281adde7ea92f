#include "driver/linux/LinuxSys.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmora {

int RealLinuxSys::OpenDevice(const std::string& path) {
    // O_NOCTTY: a path that names a terminal must never become our controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    return fd >= 0 ? fd : -errno;
}

int RealLinuxSys::Ioctl(int fd, unsigned long request, void* argument) {
    const int result = ::ioctl(fd, request, argument);
    return result >= 0 ? result : -errno;
}

int RealLinuxSys::Close(int fd) {
    return ::close(fd) == 0 ? 0 : -errno;
}

int RealLinuxSys::Stat(int fd, DeviceNumber& number) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return -errno;
    number.isCharDevice = S_ISCHR(st.st_mode);
    number.major = ::major(st.st_rdev);
    number.minor = ::minor(st.st_rdev);
    return 0;
}

bool RealLinuxSys::ReadTextFile(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

std::vector<std::string> RealLinuxSys::ListDirectory(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool RealLinuxSys::PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace velmora
