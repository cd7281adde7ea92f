#include "target/JobCommon.h"

#include "core/Format.h"
#include "jobs/JobList.h"

#include <cstring>
#include <limits>

namespace velmora::detail {

std::string FilenameOf(const Job& job) { return std::string(job.Filename, strnlen(job.Filename, sizeof job.Filename)); }

void FailJob(TargetContext& ctx, int index, const std::string& message) {
    ctx.boxes.Show(message);
    JobAt(ctx, index).JobStatus = StatusAborted;
    RefreshJobRows(ctx.state.jobList, ctx.view, ctx.boxes);
}

void StartJob(TargetContext& ctx, int index) {
    JobAt(ctx, index).JobStatus = StatusRunning;
    UpdateJobRow(ctx.state.jobList, index, ctx.view, ctx.boxes);
}

void ShowProgress(TargetContext& ctx, int index) {
    UpdateJobRow(ctx.state.jobList, index, ctx.view, ctx.boxes);
    ctx.pump.DrainMessages();
}

namespace {
uint32_t Clamp32(uint64_t value) {
    return value > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(value);
}
} // namespace

uint32_t FlashRemSec(uint32_t remBytes, uint32_t elapsedMs, uint32_t totalBytes) {
    uint64_t done = static_cast<uint64_t>(totalBytes - remBytes);
    uint64_t seconds = elapsedMs / 1000u;
    return Clamp32(static_cast<uint64_t>(remBytes) * seconds / done + 1);
}

uint32_t EepromRemSec(uint32_t remBytes, uint32_t elapsedMs, uint32_t totalBytes, uint32_t current) {
    if (totalBytes == remBytes)
        return current;
    uint64_t done = static_cast<uint64_t>(totalBytes - remBytes);
    return Clamp32(static_cast<uint64_t>(remBytes) * elapsedMs / 1000u / done + 1);
}

std::unique_ptr<IImageFile> OpenSourceFile(TargetContext& ctx, const std::string& filename, uint32_t expectedLength,
                                           std::string& error) {
    uint64_t fileLength = 0;
    std::unique_ptr<IImageFile> file = FilesOf(ctx).OpenRead(filename, fileLength);
    if (!file) {
        error = StrPrintf("Error opening sourcefile \"%s\".", filename.c_str());
        return nullptr;
    }
    if (fileLength != expectedLength) {
        error = StrPrintf("Error: The length of sourcefile \"%s\" is wrong.\r\nFile length: %llX hex.\r\nExpected "
                          "length: %X hex.",
                          filename.c_str(), static_cast<unsigned long long>(fileLength), expectedLength);
        file->Close();
        return nullptr;
    }
    return file;
}

bool SelectFlashForRead(BsrImage& image, uint8_t ic) {
    BsrSafeImage(image);
    image[kCellOe] = 0;
    if (ic == IcFlashU202) {
        image[kCellU202Select] = 0;
        image[kCellU203Select] = 1;
    } else if (ic == IcFlashU203) {
        image[kCellU202Select] = 1;
        image[kCellU203Select] = 0;
    } else {
        return false;
    }
    return true;
}

void FinishReadJob(TargetContext& ctx, int index, IImageFile& file, const std::string& filename) {
    Job& job = JobAt(ctx, index);
    job.RemSec = 0;
    UpdateJobRow(ctx.state.jobList, index, ctx.view, ctx.boxes);
    // Only a complete image takes the destination's name (and replaces an older backup).
    if (!file.Commit()) {
        FailJob(ctx, index, DestinationWriteError(filename, file.ErrorText()));
        return;
    }
    job.JobStatus = StatusFinished;
    RefreshJobRows(ctx.state.jobList, ctx.view, ctx.boxes);
}

std::string DestinationWriteError(const std::string& filename, const std::string& reason) {
    return StrPrintf("Error writing destinationfile \"%s\".\r\n%s\r\nThe file is incomplete: make room or choose "
                     "another destination and run the job again.",
                     filename.c_str(), reason.c_str());
}

} // namespace velmora::detail
