#include "board/JobCommon.h"

#include "core/Format.h"
#include "jobs/JobList.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

namespace velmora::detail {

std::string FilenameOf(const Job& job) {
    return std::string(job.Filename, strnlen(job.Filename, sizeof job.Filename));
}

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
    const ICable* backend = ctx.driver.Backend();
    return backend != nullptr ? backend->FileInUse(filename) : std::string();
}
} // namespace

std::unique_ptr<IImageFile> OpenSourceFile(TargetContext& ctx, const std::string& filename,
                                           uint32_t expectedLength, std::string& error) {
    if (const std::string inUse = FileInUse(ctx, filename); !inUse.empty()) {
        error = StrPrintf(
            "Error opening sourcefile \"%s\".\r\nIt is %s, which the box uses while it runs. Copy it "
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
        error = StrPrintf(
            "Error: The length of sourcefile \"%s\" is wrong.\r\nFile length: %llX hex.\r\nExpected "
            "length: %X hex.",
            filename.c_str(), static_cast<unsigned long long>(fileLength), expectedLength);
        file->Close();
        return nullptr;
    }
    return file;
}

namespace {
// What the system said when a destination could not be created, and what to do.
std::string CreateErrorReason(int error) {
    const std::string reason = error != 0 ? std::strerror(error) : "unknown error";
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return reason +
               ": you may not write this file or its folder. Choose another file, or change their rights.";
    case ENOENT:
        return reason + ": the folder does not exist. Create it or choose another file.";
    case EISDIR:
        return reason + ": give the name of a file in it.";
    case ENAMETOOLONG:
        return reason + ": choose a shorter name.";
    default:
        return reason + ": choose another file.";
    }
}

bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}
} // namespace

std::unique_ptr<IImageFile> CreateDestinationFile(TargetContext& ctx, const std::string& filename,
                                                  std::string& error) {
    // An empty name would make a hidden file of the temporary name in the working folder.
    if (IsBlank(filename)) {
        error =
            StrPrintf("Error creating destinationfile \"%s\".\r\nThe job has no file name: edit the job and "
                      "give the name of the image file.",
                      filename.c_str());
        return nullptr;
    }
    // Checked before anything is created: the finished image would be renamed over that file.
    if (const std::string inUse = FileInUse(ctx, filename); !inUse.empty()) {
        error =
            StrPrintf("Error creating destinationfile \"%s\".\r\nIt is %s, which the box uses while it runs. "
                      "Choose another file.",
                      filename.c_str(), inUse.c_str());
        return nullptr;
    }
    int reason = 0;
    std::unique_ptr<IImageFile> file = FilesOf(ctx).Create(filename, reason);
    if (!file)
        error = StrPrintf("Error creating destinationfile \"%s\".\r\n%s", filename.c_str(),
                          CreateErrorReason(reason).c_str());
    return file;
}

namespace {
// The box for an image of one value: what was read, `saved` (where the image went), the likely
// causes with "Check them and `again`", and after "if the chip really is erased there, " the
// sentence `right`.
std::string UniformImageText(const Job& job, const UniformValueCheck& check, const std::string& saved,
                             const char* again, const std::string& right) {
    const uint32_t last = job.Start + job.Len - 1;
    if (job.Ic == IcEeprom)
        return StrPrintf(
            "Every byte read from the EEPROM at %X..%X hex. is FF hex., as if it were empty or did not "
            "answer. %s\r\nLikely causes: the cable is loose or not connected to the box, or the box "
            "has no power. Check them and %s; if the EEPROM really is empty there, %s",
            job.Start, last, saved.c_str(), again, right.c_str());
    const char* chip = job.Ic == IcFlashU202 ? "U202" : "U203";
    const bool erased = check.Value() == 0xFFFF;
    return StrPrintf(
        "Every word read from flash %s at %X..%X hex. is %X hex., as if the chip %s. %s\r\nLikely "
        "causes: the flash reset jumper is still set, the cable is loose or not connected to the box, "
        "or the box has no power. Check them and %s; if the chip really %s there, %s",
        chip, job.Start, last, check.Value(), erased ? "were erased or did not answer" : "did not answer",
        saved.c_str(), again, erased ? "is erased" : "holds that word throughout", right.c_str());
}

// Whether the image looks like a chip that did not answer (see UniformImageWarning).
bool LooksUnanswered(const Job& job, const UniformValueCheck& check) {
    return check.Uniform() && (job.Ic != IcEeprom || check.Value() == 0xFF);
}

// Whether `filename` is a file with contents other than the one value of `check` (an earlier
// backup that a blank re-read must not replace). A missing, empty or unreadable file is not.
bool HoldsOtherContents(TargetContext& ctx, const Job& job, const std::string& filename,
                        const UniformValueCheck& check) {
    uint64_t length = 0;
    std::unique_ptr<IImageFile> old = FilesOf(ctx).OpenRead(filename, length);
    if (!old)
        return false;
    const uint8_t pattern[2] = {job.Ic == IcEeprom ? static_cast<uint8_t>(check.Value())
                                                   : static_cast<uint8_t>(check.Value() >> 8),
                                static_cast<uint8_t>(check.Value() & 0xFF)};
    std::vector<uint8_t> buffer(0x10000);
    uint64_t offset = 0;
    bool other = false;
    while (!other) {
        const size_t got = old->Read(buffer.data(), buffer.size());
        if (got == 0)
            break;
        for (size_t i = 0; i < got && !other; ++i, ++offset)
            other = buffer[i] != pattern[offset & 1];
    }
    old->Close();
    return other;
}
} // namespace

std::string UniformImageWarning(const Job& job, const std::string& filename, const UniformValueCheck& check) {
    if (!LooksUnanswered(job, check))
        return {};
    const char* memory = job.Ic == IcEeprom ? "EEPROM's" : "chip's";
    // Without a file to name, the image was read only to be compared (velmora verify).
    if (filename.empty())
        return UniformImageText(
            job, check,
            StrPrintf("What was read is probably not the %s contents, so a comparison with it says little.",
                      memory),
            "try again", "what was read is right.");
    return UniformImageText(
        job, check,
        StrPrintf("The image was saved in \"%s\", but it is probably not the %s contents.", filename.c_str(),
                  memory),
        "read again", "the image is right.");
}

std::string BlankImageKeptMessage(const Job& job, const std::string& filename, const std::string& saved,
                                  const UniformValueCheck& check) {
    const char* memory = job.Ic == IcEeprom ? "EEPROM's" : "chip's";
    return UniformImageText(
        job, check,
        StrPrintf("\"%s\" holds other contents and was kept: the new image was saved in \"%s\" "
                  "instead, and it is probably not the %s contents.",
                  filename.c_str(), saved.c_str(), memory),
        "read again",
        StrPrintf("the new image is right: use \"%s\" in place of \"%s\".", saved.c_str(), filename.c_str()));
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
    // An image of one value (a chip that did not answer) never replaces a backup with other
    // contents: it is kept beside it, and the job does not pass for a success.
    if (LooksUnanswered(job, check) && HoldsOtherContents(ctx, job, filename, check)) {
        if (!file.CommitBeside(FollowSymlinks(filename) + kBlankSuffix)) {
            FailJob(ctx, index, DestinationWriteError(filename, file.ErrorText()));
            return;
        }
        FailJob(ctx, index, BlankImageKeptMessage(job, filename, file.Location(), check));
        return;
    }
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
    return StrPrintf(
        "Error writing destinationfile \"%s\".\r\n%s\r\nThe file is incomplete: make room or choose "
        "another destination and run the job again.",
        filename.c_str(), reason.c_str());
}

} // namespace velmora::detail
