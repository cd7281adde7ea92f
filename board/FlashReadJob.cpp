#include "board/BusCycles.h"
#include "board/JobCommon.h"
#include "board/JobRoutines.h"
#include "core/Format.h"
#include "jobs/JobList.h"

#include <algorithm>

namespace velmora {

using namespace detail;

void FlashReadJob(TargetContext& ctx, int jobIndex) {
    if (jobIndex < 0 || jobIndex >= kJobListCapacity)
        return;
    Job& job = JobAt(ctx, jobIndex);
    const uint32_t end = job.Start + job.Len;
    const std::string filename = FilenameOf(job);

    // The chosen chip drives the bus for every address the loop presents.
    BsrImage image;
    if (!SelectFlashForRead(image, job.Ic)) {
        FailJob(ctx, jobIndex, "invalid IC type");
        return;
    }

    std::string error;
    std::unique_ptr<IImageFile> file = CreateDestinationFile(ctx, filename, error);
    if (!file) {
        FailJob(ctx, jobIndex, error);
        return;
    }
    StartJob(ctx, jobIndex);

    // Prime the capture pipeline: after these two exchanges the chip has been driving the word at
    // Start for one whole exchange. They go with the first stretch of words.
    ExchangeBatch batch(ctx);
    StartFlashWordReads(batch, image, job.Start);

    UniformValueCheck check;
    const uint32_t t0 = ctx.ticks.GetTickCount();
    for (uint32_t a = job.Start; a < end;) {
        if ((a & 0x7FF) == 0)
            ShowProgress(ctx, jobIndex);
        // The words up to the next progress point are read as one batch: each exchange presents
        // the next address and captures the word the previous exchange addressed.
        const uint32_t stop = std::min(end, (a | 0x7FF) + 1);
        const size_t first = QueueFlashWordReads(batch, image, a, stop);
        batch.Flush();
        for (size_t k = first; a < stop; a += 2, ++k) {
            const uint16_t w = BsrGetData(batch.Captured(k));
            check.Add(w);
            const uint8_t high = static_cast<uint8_t>(w >> 8);
            const uint8_t low = static_cast<uint8_t>(w & 0xFF);
            if (!file->Write(&high, 1) || !file->Write(&low, 1)) {
                // A backup that silently misses bytes is worse than none: stop and say so.
                std::string reason = file->ErrorText();
                file->Close();
                FailJob(ctx, jobIndex, DestinationWriteError(filename, reason));
                return;
            }
            job.RemBytes -= 2;
            const uint32_t elapsed = ctx.ticks.GetTickCount() - t0;
            if (job.Len != job.RemBytes)
                job.RemSec = FlashRemSec(job.RemBytes, elapsed, job.Len);
        }
        batch.Clear();
    }

    FinishReadJob(ctx, jobIndex, *file, filename, check);
}

} // namespace velmora
