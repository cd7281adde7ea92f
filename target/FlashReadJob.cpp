#include "core/Format.h"
#include "jobs/JobList.h"
#include "target/Exchange.h"
#include "target/JobCommon.h"
#include "target/JobRoutines.h"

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

    std::unique_ptr<IImageFile> file = FilesOf(ctx).Create(filename);
    if (!file) {
        FailJob(ctx, jobIndex, StrPrintf("Error creating destinationfile \"%s\".", filename.c_str()));
        return;
    }
    StartJob(ctx, jobIndex);

    // Prime the capture pipeline: after these two exchanges the chip has been driving the word at
    // Start for one whole exchange.
    BsrImage captured;
    BsrSetAddress(image, job.Start);
    JtagDrFast(ctx, image, captured, CaptureDataBus);
    JtagDrFast(ctx, image, captured, CaptureDataBus);

    const uint32_t t0 = ctx.ticks.GetTickCount();
    for (uint32_t a = job.Start; a < end; a += 2) {
        if ((a & 0x7FF) == 0)
            ShowProgress(ctx, jobIndex);
        // Present the next address and capture the word the previous exchange addressed.
        BsrSetAddress(image, a + 2);
        JtagDrFast(ctx, image, captured, CaptureDataBus);
        const uint16_t w = BsrGetData(captured);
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

    FinishReadJob(ctx, jobIndex, *file, filename);
}

} // namespace velmora
