// velmora.exe started without standard handles, or with a handle value its parent did not hand
// down (which a file it opens later could be given): the handles become NUL, so no output lands
// in a chip image of the simulated box or in the backup, and output that went nowhere is no
// failure to report.

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace velmora::test {
namespace {

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Runs velmora.exe in `folder` with the three standard handles given (and nothing else handed
// down but them); returns its exit code.
DWORD RunWithHandles(const std::string& folder, const std::string& args, HANDLE in, HANDLE out, HANDLE err) {
    // The build names the program by its path on the build machine; under Wine that is on Z:.
    std::string program = VELMORA_BINARY;
    if (!program.empty() && program[0] == '/')
        program = "Z:" + program;
    std::wstring command = L"\"" + Wide(program) + L"\" " + Wide(args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, Wide(folder).c_str(),
                        &startup, &process))
        return 0xFFFF;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0xFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

HANDLE InheritableFile(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(ClosedStreams, AbsentHandlesBecomeNulAndNoOutputReachesAChipImage) {
    // A handle value that is no handle in velmora: one the test opened and did not hand down.
    HANDLE notHandedDown = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(notHandedDown, INVALID_HANDLE_VALUE);
    struct Case {
        const char* name;
        HANDLE missing;
        bool in, out; // which of stdin and stdout are missing; stderr goes to err.txt unless both
    };
    const Case cases[] = {
        {"stdout NULL", nullptr, false, true},
        {"stdout INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE, false, true},
        {"stdout not handed down", notHandedDown, false, true},
        {"stdin and stdout NULL", nullptr, true, true},
        {"stdin NULL", nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        HANDLE null = InheritableFile("NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
        ASSERT_NE(null, INVALID_HANDLE_VALUE);
        for (const char* setup : {"sim create box", "port 378", "model 9F04"})
            ASSERT_EQ(RunWithHandles(folder.Path(), setup, null, null, null), 0u) << setup;
        const std::vector<std::string> chips = {"box\\U202.bin", "box\\U203.bin", "box\\EEPROM.bin"};
        std::vector<std::string> before;
        for (const std::string& chip : chips)
            before.push_back(folder.Read(chip));
        HANDLE err = InheritableFile(folder.File("err.txt"), GENERIC_WRITE, CREATE_ALWAYS);
        ASSERT_NE(err, INVALID_HANDLE_VALUE);
        const DWORD code =
            RunWithHandles(folder.Path(), "read EEPROM c.bin --start 0 --length 100 --sim box --yes",
                           c.in ? c.missing : null, c.out ? c.missing : null, err);
        CloseHandle(err);
        CloseHandle(null);
        EXPECT_EQ(code, 0u) << folder.Read("err.txt");
        for (size_t i = 0; i < chips.size(); ++i)
            EXPECT_TRUE(folder.Read(chips[i]) == before[i]) << chips[i] << " changed";
        EXPECT_TRUE(folder.Read("c.bin") == before[2].substr(0, 0x100))
            << "the backup differs from the EEPROM";
        const std::string messages = folder.Read("err.txt");
        EXPECT_NE(messages.find("(information): done"), std::string::npos) << messages;
        EXPECT_EQ(messages.find("could not be written"), std::string::npos) << messages;
    }
    CloseHandle(notHandedDown);
}

} // namespace
} // namespace velmora::test
