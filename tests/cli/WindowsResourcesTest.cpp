// velmora.exe carries a manifest that starts it with the user's own rights (so Windows neither
// asks for elevation nor redirects its file writes) and declares Windows 10 and 11, and its
// version information.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace velmora::test {
namespace {

TEST(VelmoraExeResources, ManifestAsInvokerForWindows10AndVersionInformation) {
    // The build names the program by its path on the build machine; under Wine that is on Z:.
    std::string program = VELMORA_BINARY;
    if (!program.empty() && program[0] == '/')
        program = "Z:" + program;
    HMODULE exe = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr) << program;
    HRSRC manifest = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr) << "no manifest";
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(exe, manifest)));
    ASSERT_NE(bytes, nullptr);
    const std::string text(bytes, SizeofResource(exe, manifest));
    EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << text;
    EXPECT_NE(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos) << text;
    EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)), nullptr) << "no VERSIONINFO";
    FreeLibrary(exe);
}

} // namespace
} // namespace velmora::test
