#pragma once
// Pieces the four job routines share (internal to board/).

#include "board/Bsr.h"
#include "board/TargetContext.h"
#include "board/TargetFiles.h"
#include "core/Job.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::detail {

inline Job& JobAt(TargetContext& ctx, int index) {
    return ctx.state.jobList.Jobs[index];
}

// The job's file name, up to its terminator (the field is always terminated, but never trusted).
std::string FilenameOf(const Job& job);

// Ends a job that failed: its message, status aborted, every row redrawn.
void FailJob(TargetContext& ctx, int index, const std::string& message);
// Marks the transfer started: status running, the job's row redrawn.
void StartJob(TargetContext& ctx, int index);
// Redraws the job's row and lets the window handle what is waiting.
void ShowProgress(TargetContext& ctx, int index);

// Seconds remaining for the flash jobs: whole seconds elapsed first, then scaled by the bytes
// left over the bytes done. The product is formed in 64 bits: a long job on a slow port would
// otherwise wrap it and show a nonsense estimate.
uint32_t FlashRemSec(uint32_t remBytes, uint32_t elapsedMs, uint32_t totalBytes);
// Seconds remaining for the EEPROM jobs: the bytes left times the milliseconds elapsed, then to
// seconds, then over the bytes done. 0 bytes done gives no estimate (returns `current`).
uint32_t EepromRemSec(uint32_t remBytes, uint32_t elapsedMs, uint32_t totalBytes, uint32_t current);

// Opens a write job's source file and checks that it holds exactly `expectedLength` bytes; on
// failure returns nullptr with the message to show in `error`. A file the port back end itself
// keeps (a simulated box's image) is refused: it changes while the box is written.
std::unique_ptr<IImageFile> OpenSourceFile(TargetContext& ctx, const std::string& filename,
                                           uint32_t expectedLength, std::string& error);
// Starts a read job's destination file; nullptr with the message to show in `error` when the
// name is empty or blank, the file cannot be created (the system's reason and what to do), or
// it is a file the port back end itself keeps (a simulated box's image, which the finished
// image would replace).
std::unique_ptr<IImageFile> CreateDestinationFile(TargetContext& ctx, const std::string& filename,
                                                  std::string& error);

// Watches the values a read job writes (flash words, EEPROM bytes): whether every one is the
// same. A chip that does not answer leaves the data lines floating or held (a flash reset
// jumper still set, a loose cable, a box without power), and the image then holds one value.
class UniformValueCheck {
public:
    void Add(uint16_t value) {
        if (count_++ == 0)
            first_ = value;
        else if (value != first_)
            uniform_ = false;
    }
    // At least two values read, all of them equal (one value alone says nothing).
    bool Uniform() const { return count_ >= 2 && uniform_; }
    uint16_t Value() const { return first_; }

private:
    uint64_t count_ = 0;
    uint16_t first_ = 0;
    bool uniform_ = true;
};

// The warning for a finished read job whose image looks like a chip that did not answer: every
// word of a flash image the same (all FFFF, or one other word repeated), or every byte of an
// EEPROM image FF. Empty when the image does not look so. An empty `filename` stands for an image
// read only to be compared and then deleted: the warning names no file then.
std::string UniformImageWarning(const Job& job, const std::string& filename, const UniformValueCheck& check);
// The safe image with OE low and flash chip `ic` selected, so that the chip drives the bus for
// whatever address is presented (data lines released, WE high); false when `ic` is no flash chip.
bool SelectFlashForRead(BsrImage& image, uint8_t ic);
// The box of a read job whose image looks like a chip that did not answer while `filename` held
// other contents: `filename` was kept and the image saved as `saved`.
std::string BlankImageKeptMessage(const Job& job, const std::string& filename, const std::string& saved,
                                  const UniformValueCheck& check);
// The name beside NAME (NAME + this, then -2, -3, ...) of an image of one value that was not
// allowed to replace NAME.
constexpr const char* kBlankSuffix = ".blank";
// The end of a read job: no estimate left, its row redrawn, the image committed (it takes the
// destination's name), status finished, and then, when the image looks like a chip that did not
// answer (`check`), an information box that says so and names the likely causes. When such an
// image would replace a file with other contents (a good backup), that file is kept, the image
// is saved beside it as NAME.blank (BlankImageKeptMessage) and the job is aborted. An image that
// cannot be committed (its last data not written) aborts the job instead and stays as
// NAME.partial.
void FinishReadJob(TargetContext& ctx, int index, IImageFile& file, const std::string& filename,
                   const UniformValueCheck& check);

// The message for a destination file that could not be written.
std::string DestinationWriteError(const std::string& filename, const std::string& reason);

} // namespace velmora::detail
