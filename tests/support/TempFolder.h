#pragma once
// A fresh, private folder for one test (a new name under the system's temporary folder, created
// only if it did not exist, so parallel test runs never share one), removed with everything in it
// when the object goes. Works the same on Linux and Windows.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velmora::test {

// Creates a new, empty folder "<prefix>-<random>" under the system's temporary folder and returns
// its path ("" when none could be made). create_directory fails for a name that exists, so two
// processes can never be handed the same folder.
inline std::string MakeUniqueFolder(const std::string& prefix) {
    static std::atomic<unsigned> counter{0};
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        return {};
    std::random_device device;
    std::mt19937_64 random(
        (static_cast<uint64_t>(device()) << 32) ^ device() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        counter.fetch_add(1));
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(random()));
        const std::filesystem::path folder = base / (prefix + "-" + name);
        if (std::filesystem::create_directory(folder, ec))
            return folder.string();
    }
    return {};
}

class TempFolder {
public:
#ifdef _WIN32
    static constexpr const char* kSeparator = "\\";
#else
    static constexpr const char* kSeparator = "/";
#endif

    TempFolder() {
        path_ = MakeUniqueFolder("velmora-test");
        if (path_.empty())
            ADD_FAILURE() << "cannot create a temporary folder under "
                          << std::filesystem::temp_directory_path().string();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const {
        return path_;
    }
    // A path inside the folder.
    std::string File(const std::string& name) const {
        return path_ + kSeparator + name;
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(File(name));
    }

private:
    std::string path_;
};

#ifndef _WIN32
// A death test in the "threadsafe" style runs the test again in a child process, which ends
// without running destructors: a temporary folder made there would stay behind. While this object
// lives, the system's temporary folder (TMPDIR) is a folder that this process made, so a child
// started meanwhile makes its folders in there; the object removes it with everything in it,
// whatever way the child ended. In the child itself it changes nothing.
class ChildTempFolders {
public:
    ChildTempFolders() {
        if (std::getenv(kInChild))
            return;
        path_ = MakeUniqueFolder("velmora-test");
        if (path_.empty()) {
            ADD_FAILURE() << "cannot create a temporary folder for a child process";
            return;
        }
        if (const char* old = std::getenv("TMPDIR"))
            oldTmpdir_ = old;
        hadTmpdir_ = std::getenv("TMPDIR") != nullptr;
        setenv("TMPDIR", path_.c_str(), 1);
        setenv(kInChild, "1", 1);
    }
    ~ChildTempFolders() {
        if (path_.empty())
            return;
        if (hadTmpdir_)
            setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        unsetenv(kInChild);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ChildTempFolders(const ChildTempFolders&) = delete;
    ChildTempFolders& operator=(const ChildTempFolders&) = delete;

private:
    static constexpr const char* kInChild = "VELMORA_TEST_CHILD_TMPDIR";
    std::string path_;
    std::string oldTmpdir_;
    bool hadTmpdir_ = false;
};
#endif

} // namespace velmora::test
