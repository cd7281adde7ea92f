#pragma once
// The four job routines. Each takes the index of a job in ctx.state.jobList and carries it out,
// keeping the job contract: on a failure of its checks a message box, JobStatus aborted and all
// rows redrawn; when the transfer starts JobStatus running and its row redrawn; while it runs
// RemBytes and RemSec kept current, with its row redrawn and the message queue drained at fixed
// intervals; at the end RemSec 0, the file closed, JobStatus finished and all rows redrawn. The
// outcome is only in JobStatus. The box CPU must already be in EXTEST (JtagEnterExtest).

#include "target/TargetContext.h"

namespace velmora {

// Flash U202/U203 range Start..Start+Len into Filename, high byte of each word first.
void FlashReadJob(TargetContext& ctx, int jobIndex);
// Filename into flash U202/U203: compares, erases only the sectors that differ, programs them.
void FlashWriteJob(TargetContext& ctx, int jobIndex);
// EEPROM range into Filename, one sequential read.
void EepromReadJob(TargetContext& ctx, int jobIndex);
// Filename into the EEPROM, in 64-byte page writes with acknowledge polling.
void EepromWriteJob(TargetContext& ctx, int jobIndex);

} // namespace velmora
