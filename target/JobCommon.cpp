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

namespace {
// What `filename` is to the port back end when it keeps that file itself; empty otherwise.
std::string FileInUse(TargetContext& ctx, const std::string& filename) {
    const IPortBackend* backend = ctx.driver.Backend();
    return backend != nullptr ? backend->FileInUse(filename) : std::string();
}
} // namespace

std::unique_ptr<IImageFile> OpenSourceFile(TargetContext& ctx, const std::string& filename, uint32_t expectedLength,
                                           std::string& error) {
    if (const std::string inUse = FileInUse(ctx, filename); !inUse.empty()) {
        error = StrPrintf("Error opening sourcefile \"%s\".\r\nIt is %s, which the box uses while it runs. Copy it "
                          "and write from the copy.",
                          filename.c_str(), inUse.c_str());
        return nullptr;
    }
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

std::unique_ptr<IImageFile> CreateDestinationFile(TargetContext& ctx, const std::string& filename,
                                                  std::string& error) {
    // Checked before anything is created: the finished image would be renamed over that file.
    if (const std::string inUse = FileInUse(ctx, filename); !inUse.empty()) {
        error = StrPrintf("Error creating destinationfile \"%s\".\r\nIt is %s, which the box uses while it runs. "
                          "Choose another file.",
                          filename.c_str(), inUse.c_str());
        return nullptr;
    }
    std::unique_ptr<IImageFile> file = FilesOf(ctx).Create(filename);
    if (!file)
        error = StrPrintf("Error creating destinationfile \"%s\".", filename.c_str());
    return file;
}

std::string UniformImageWarning(const Job& job, const std::string& filename, const UniformValueCheck& check) {
    if (!check.Uniform())
        return {};
    const uint32_t last = job.Start + job.Len - 1;
    // Without a file to name, the image was read only to be compared (velmora verify).
    const auto saved = [&filename](const char* what) {
        return filename.empty()
                   ? StrPrintf("What was read is probably not %s, so a comparison with it says little.", what)
                   : StrPrintf("The image was saved in \"%s\", but it is probably not %s.", filename.c_str(),
                               what);
    };
    const char* again = filename.empty() ? "try again" : "read again";
    const char* result = filename.empty() ? "what was read" : "the image";
    if (job.Ic == IcEeprom) {
        if (check.Value() != 0xFF)
            return {};
        return StrPrintf(
            "Every byte read from the EEPROM at %X..%X hex. is FF hex., as if it were empty or did not "
            "answer. %s\r\n"
            "Likely causes: the cable is loose or not connected to the box, or the box has no power. "
            "Check them and %s; if the EEPROM really is empty there, %s is right.",
            job.Start, last, saved("the EEPROM's contents").c_str(), again, result);
    }
    const char* chip = job.Ic == IcFlashU202 ? "U202" : "U203";
    const bool erased = check.Value() == 0xFFFF;
    return StrPrintf(
        "Every word read from flash %s at %X..%X hex. is %X hex., as if the chip %s. %s\r\nLikely "
        "causes: the flash reset jumper is still set, the cable is loose or not connected to the box, or "
        "the box has no power. Check them and %s; if the chip really %s there, %s is right.",
        chip, job.Start, last, check.Value(), erased ? "were erased or did not answer" : "did not answer",
        saved("the chip's contents").c_str(), again, erased ? "is erased" : "holds that word throughout",
        result);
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

void FinishReadJob(TargetContext& ctx, int index, IImageFile& file, const std::string& filename,
                   const UniformValueCheck& check) {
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
    // The job did what it was asked; whether the chip answered is for the user to check.
    if (const std::string warning =
            UniformImageWarning(job, ctx.readsToCompare ? std::string() : filename, check);
        !warning.empty())
        ctx.boxes.Show(warning, {}, MsgIcon::Information);
}

std::string DestinationWriteError(const std::string& filename, const std::string& reason) {
    return StrPrintf("Error writing destinationfile \"%s\".\r\n%s\r\nThe file is incomplete: make room or choose "
                     "another destination and run the job again.",
                     filename.c_str(), reason.c_str());
}

} // namespace velmora::detail
