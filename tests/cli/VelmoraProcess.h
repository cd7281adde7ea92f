#pragma once
// Runs the velmora binary as a subprocess in a folder, with stdin from a string (never a
// terminal), and collects its exit code, stdout and stderr.

#include <functional>
#include <string>
#include <vector>

namespace velmora::test {

struct ProcessResult {
    int exitCode = -1; // 128 + signal when the process was killed by a signal
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::string input;                       // written to stdin, which is then closed
    // Called with the output so far each time more arrives; returns true once it has sent what
    // it wanted (signals to `pid`), after which it is not called again.
    std::function<bool(int pid, const std::string& out, const std::string& err)> watch;
};

ProcessResult RunVelmora(const std::string& folder, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

// A fresh, empty folder for one test, removed when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string path_;
};

// Lines of a text.
std::vector<std::string> Lines(const std::string& text);

} // namespace velmora::test
