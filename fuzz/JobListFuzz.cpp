// Fuzzes the job list file reader end to end: the input is written as a .jl file and loaded
// into a JobList, which then has its rows drawn and its pre-run checks made.

#include "jobs/JobList.h"
#include "jobs/JobListFile.h"
#include "platform/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace velmora;

namespace {

class NullWindow : public IMessageBoxes, public IJobListView {
public:
    MsgResult ShowMessage(const MessageBoxRequest&) override { return MsgResult::Ok; }
    int RowCount() const override { return rows; }
    void InsertRow(int row, const std::string&) override {
        if (row != rows)
            std::abort(); // rows are only ever appended
        ++rows;
    }
    void SetCell(int row, int column, const std::string&) override {
        if (row < 0 || row >= rows || column < 1 || column > 7)
            std::abort();
    }
    void DeleteAllRows() override { rows = 0; }
    int rows = 0;
};

const std::string& FilePath() {
    static const std::string path = "/tmp/velmora_fuzz_joblist_" + std::to_string(getpid()) + ".jl";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto list = std::make_unique<JobList>();
    NullWindow window;
    if (LoadJobListFile(*list, FilePath(), window, window) == JobListLoad::Loaded) {
        if (list->Count < 0 || list->Count > kJobListCapacity || window.rows != list->Count)
            std::abort();
        for (int i = 0; i < list->Count; ++i) {
            const Job& job = list->Jobs[i];
            const size_t bytes = strnlen(job.Filename, sizeof job.Filename);
            if (bytes == sizeof job.Filename ||
                Utf8Length(std::string_view(job.Filename, bytes)) > kJobListValueBufferSize - 1 ||
                job.RemBytes != job.Len || job.JobStatus != StatusTodo || job.RemSec != 0)
                std::abort();
        }
        (void)CheckJobList(*list, window);
    } else if (list->Count != 0) {
        std::abort(); // a refused file leaves the list as it was
    }

    // The number scan on its own, over the raw bytes.
    std::string text(reinterpret_cast<const char*>(data), size);
    (void)ScanDecimal(text.c_str());
    std::remove(FilePath().c_str()); // libFuzzer ends without running exit handlers
    return 0;
}
