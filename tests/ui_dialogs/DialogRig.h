#pragma once
// A headless user interface for dialog tests: the back end, the user acting on the top window,
// and a temporary folder that is removed afterwards.

#include "platform/headless/Headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmora::test {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora_ui_XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }
    // A path inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

private:
    std::string path_;
};

struct HeadlessUi {
    headless::HeadlessBackend ui;
    headless::HeadlessDriver user{ui};

    std::vector<std::string> Boxes() { return ui.Responder().BoxTexts(); }
    const headless::BoxRecord& LastBox() { return ui.Responder().boxes.back(); }
};

} // namespace velmora::test
