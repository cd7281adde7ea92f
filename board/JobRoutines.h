#pragma once
// The four job routines. Each takes the index of a job in ctx.state.jobList and carries it out,
// keeping the job contract: on a failure of its checks a message box, JobStatus aborted and all
// rows redrawn; when the transfer starts JobStatus running and its row redrawn; while it runs
// RemBytes and RemSec kept current, with its row redrawn and the message queue drained at fixed
// intervals; at the end RemSec 0, the file closed, JobStatus finished and all rows redrawn. The
// outcome is only in JobStatus. The box CPU must already be in EXTEST (JtagEnterExtest).

#include "board/TargetContext.h"

#include <cstdint>
#include <string>

namespace velmora {

// Flash U202/U203 range Start..Start+Len into Filename, high byte of each word first.
void FlashReadJob(TargetContext& ctx, int jobIndex);
// Filename into flash U202/U203: compares, erases only the sectors that differ, programs them,
// then (ctx.verifyFlashWrites) reads the erased sectors back and compares them with the file.
// While it runs and when it stops part way, ctx.sectorsLeftErased says which sectors are erased
// and not completely programmed.
void FlashWriteJob(TargetContext& ctx, int jobIndex);
// EEPROM range into Filename, one sequential read.
void EepromReadJob(TargetContext& ctx, int jobIndex);
// Filename into the EEPROM, in 64-byte page writes with acknowledge polling.
void EepromWriteJob(TargetContext& ctx, int jobIndex);

// What the box is left with when a flash write stops part way: for chip index `chip` (0 U202,
// 1 U203) the sectors of `sectors` (bit i: sector i) with their addresses, and what to do about
// it. Empty when `sectors` is 0.
std::string SectorsLeftErasedText(int chip, uint64_t sectors);
// The texts of both chips from ctx.sectorsLeftErased, one paragraph each; empty for none.
std::string SectorsLeftErasedReport(const TargetContext& ctx);
// `message` with that report as a paragraph of its own after it, when there is one. During a
// flash write's read-back (ctx.readingBack) that has found no difference yet, the report says
// instead that the chip was completely programmed and only the check was cut short.
std::string WithSectorsLeftErased(const TargetContext& ctx, const std::string& message);

} // namespace velmora
