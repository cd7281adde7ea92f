#pragma once
// Pieces the four job routines share (internal to target/).

#include "core/Job.h"
#include "target/TargetContext.h"

#include <cstdint>
#include <string>

namespace velmora::detail {

inline Job& JobAt(TargetContext& ctx, int index) { return ctx.state.jobList.Jobs[index]; }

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

// The message for a destination file that could not be written.
std::string DestinationWriteError(const std::string& filename, const std::string& reason);

} // namespace velmora::detail
