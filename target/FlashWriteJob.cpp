#include "core/Format.h"
#include "jobs/JobList.h"
#include "target/Exchange.h"
#include "target/Flash.h"
#include "target/JobCommon.h"
#include "target/JobRoutines.h"

#include <algorithm>
#include <cstring>

namespace velmora {

using namespace detail;

namespace {

constexpr uint32_t kEraseTimeoutMs = 15000;
constexpr uint8_t kBufferFill = 0xBB; // marks buffer bytes that no file byte covers

// Everything a failure has to release; FailJob is called once the resources are gone.
struct WriteJobResources {
    std::unique_ptr<IImageFile> file;
    std::unique_ptr<uint8_t[]> buffer;
    void Release() {
        buffer.reset();
        if (file) {
            file->Close();
            file.reset();
        }
    }
};

uint16_t BufferWord(const uint8_t* buffer, uint32_t a) {
    return static_cast<uint16_t>(buffer[a] << 8 | buffer[a + 1]);
}

// Polls the sector after its erase command until it reads 0xFFFF or the time-out has passed.
// Between polls the chip is deselected for one exchange and then read again at the sector start.
uint16_t WaitForErase(TargetContext& ctx, BsrImage& image, uint32_t sectorStart, int& polls) {
    uint16_t status = 0;
    polls = 0;
    const uint32_t t0 = ctx.ticks.GetTickCount();
    do {
        // One poll is one batch: on a USB adapter one round trip.
        ExchangeBatch poll(ctx);
        const uint8_t sel202 = image[kCellU202Select];
        const uint8_t sel203 = image[kCellU203Select];
        image[kCellWe] = 1;
        image[kCellU202Select] = 1;
        image[kCellU203Select] = 1;
        BsrReleaseData(image);
        poll.Add(image, CaptureNone);
        image[kCellOe] = 0;
        image[kCellU202Select] = sel202;
        image[kCellU203Select] = sel203;
        BsrSetAddress(image, sectorStart);
        poll.Add(image, CaptureDataBus);
        const size_t second = poll.Add(image, CaptureDataBus);
        poll.Flush();
        status = poll.Data(second);
        ++polls;
        // Elapsed time, not an end tick: stays right when the 32-bit counter wraps mid-erase.
    } while (status != 0xFFFF && ctx.ticks.GetTickCount() - t0 < kEraseTimeoutMs);
    return status;
}

// What the phases of one write job share: the job, the chip's sector table, the file's bytes in
// a chip-sized buffer, the sector range and what the blank check and the compare found.
struct FlashWrite {
    TargetContext& ctx;
    int jobIndex;
    Job& job;
    std::string filename;
    WriteJobResources res;
    FlashInfo info;
    FlashIc chip = FlashIc::U202;
    int first = 0; // first and last sector of the range
    int last = -1;
    uint8_t* buffer = nullptr;
    BsrImage image;
    uint8_t sectorDiffers[kSectorCount] = {};
    uint8_t sectorAllFf[kSectorCount] = {};

    FlashWrite(TargetContext& c, int index) : ctx(c), jobIndex(index), job(JobAt(c, index)), filename(FilenameOf(job)) {}

    // Releases the file and the buffer, then ends the job with `message`. Returns false.
    bool Fail(const std::string& message) {
        res.Release();
        FailJob(ctx, jobIndex, message);
        return false;
    }
};

// The range must lie inside the chip and cover whole sectors. The sum is formed in 64 bits so
// that no start near 4 GB wraps past it.
bool CheckRange(FlashWrite& w) {
    const Job& job = w.job;
    const uint64_t end = static_cast<uint64_t>(job.Start) + job.Len;
    if (end > kFlashSize)
        return w.Fail("Error: Invalid endaddress");
    // The compare and erase work on whole sectors; a range that cuts one would erase the bytes
    // outside it and program them with the buffer's fill. Only whole-sector ranges are admitted.
    w.first = SectorOf(job.Start);
    w.last = job.Len != 0 ? SectorOf(static_cast<uint32_t>(end - 1)) : -1;
    if (w.first < 0 || w.last < 0 || kSectorMap[static_cast<size_t>(w.first)].start != job.Start ||
        kSectorMap[static_cast<size_t>(w.last)].end != end - 1)
        return w.Fail(StrPrintf("Error: The range %X hex. to %X hex. does not cover whole flash sectors.", job.Start,
                                static_cast<unsigned>(end)));
    return true;
}

// The chip must answer with the accepted codes, and the sections the range touches must be
// unprotected.
bool CheckChip(FlashWrite& w) {
    FlashInitInfo(w.info);
    w.chip = static_cast<FlashIc>(w.job.Ic);
    FlashReadInfo(w.ctx, w.info, w.chip);
    const FlashInfo& info = w.info;
    if (info.ManufacturerId != kAcceptedManufacturerId)
        return w.Fail(StrPrintf("Error: Your flash manufacturer ID (%02X hex.) is not supported.", info.ManufacturerId));
    if (info.DeviceId != kAcceptedDeviceId)
        return w.Fail(StrPrintf("Error: Your flash device ID (%02X hex.) is not supported.", info.DeviceId));
    if (w.first <= kLastBootSector && info.BootWritable == 0)
        return w.Fail("Error: Your flash (Bootloadersection) is write protected.");
    if (w.last > kLastBootSector && info.FirmwareWritable == 0)
        return w.Fail("Error: Your flash (Firmwaresection) is write protected.");
    return true;
}

// The file's bytes at their flash addresses in a chip-sized buffer; the rest holds the fill.
bool LoadSourceFile(FlashWrite& w) {
    const Job& job = w.job;
    std::string error;
    w.res.file = OpenSourceFile(w.ctx, w.filename, job.Len, error);
    if (!w.res.file)
        return w.Fail(error);
    w.res.buffer = FilesOf(w.ctx).Allocate(kFlashSize);
    if (!w.res.buffer)
        return w.Fail(StrPrintf("Error: Alloc %X hex. bytes.", kFlashSize));
    w.buffer = w.res.buffer.get();
    std::memset(w.buffer, kBufferFill, kFlashSize);
    // Nothing read in part is ever programmed: a short read (or a read error) ends the job here.
    const size_t got = w.res.file->Read(w.buffer + job.Start, job.Len);
    if (got < job.Len)
        return w.Fail(StrPrintf("Error reading %X hex. bytes from sourcefile \"%s\".\r\nOnly %X hex. bytes are returned.",
                                job.Len, w.filename.c_str(), static_cast<unsigned>(got)));
    return true;
}

// Blank check: a sector whose file data is all 0xFF is erased without comparing.
void FindBlankSectors(FlashWrite& w) {
    TraceLine(w.ctx, "Write only FFFF?\n");
    for (int i = w.first; i <= w.last; ++i) {
        w.sectorAllFf[i] = 1;
        for (uint32_t a = w.info.SectorStart[i]; a <= w.info.SectorEnd[i]; ++a)
            if (w.buffer[a] != 0xFF) {
                w.sectorAllFf[i] = 0;
                break;
            }
        TraceLine(w.ctx, "Sector:%d %s\n", i, w.sectorAllFf[i] ? "Write only FFFF" : "Write not only FFFF");
    }
}

// Compares sector `i` with the buffer, one word per exchange through the capture pipeline, up to
// the first difference; true when they differ.
bool SectorDiffers(FlashWrite& w, int i) {
    TargetContext& ctx = w.ctx;
    ExchangeBatch batch(ctx);
    BsrSetAddress(w.image, w.info.SectorStart[i]);
    batch.Add(w.image, CaptureDataBus);
    batch.Add(w.image, CaptureDataBus);
    for (uint32_t a = w.info.SectorStart[i]; a <= w.info.SectorEnd[i];) {
        // The words up to the next status point (a multiple of 0x1000, compared last) go as one
        // batch. Past a difference the batch has only read further: nothing is written.
        const uint32_t stop = std::min<uint32_t>(w.info.SectorEnd[i] + 1, (a & 0xFFF) == 0 ? a + 2 : (a | 0xFFF) + 3);
        const size_t first = batch.Size();
        for (uint32_t b = a; b < stop; b += 2) {
            BsrSetAddress(w.image, b + 2);
            batch.Add(w.image, CaptureDataBus);
        }
        batch.Flush();
        for (size_t k = first; a < stop; a += 2, ++k) {
            const uint16_t word = batch.Data(k);
            const uint8_t high = static_cast<uint8_t>(word >> 8);
            const uint8_t low = static_cast<uint8_t>(word & 0xFF);
            const bool differs = high != w.buffer[a] || low != w.buffer[a + 1];
            if (differs)
                TraceLine(ctx, "PreCompare sector %d diff at address:%X Flashdata:%02X%02X Filedata:%02X%02X\n", i, a,
                          high, low, w.buffer[a], w.buffer[a + 1]);
            if ((a & 0xFFF) == 0) {
                ctx.status.SetStatusText(StrPrintf("Determine differences between flash and file (address: %X).", a));
                ctx.pump.DrainMessages();
            }
            if (differs)
                return true;
        }
        batch.Clear();
    }
    return false;
}

// Compare: which sectors must be erased (every blank one, and every one that differs).
void CompareSectors(FlashWrite& w) {
    for (int i = w.first; i <= w.last; ++i)
        w.sectorDiffers[i] = w.sectorAllFf[i] || SectorDiffers(w, i) ? 1 : 0;
    w.ctx.status.SetStatusText("Compare done");
    TraceLine(w.ctx, "Compare done\n");
}

// Erase the sectors that differ, each polled until it reads 0xFFFF.
bool EraseSectors(FlashWrite& w) {
    TargetContext& ctx = w.ctx;
    // The erase commands sample nothing: they go with the first poll of their sector.
    QueuedWrites queued(ctx);
    FlashWritePrepare(ctx, w.image, w.chip);
    for (int i = w.first; i <= w.last; ++i) {
        if (!w.sectorDiffers[i])
            continue;
        ctx.status.SetStatusText(StrPrintf("Erasing sectors (%d%%)", ((i - w.first) * 100 + 100) / (w.last - w.first + 1)));
        FlashWritePrepare(ctx, w.image, w.chip);
        FlashCmdSectorErase(ctx, w.image, w.info.SectorStart[i]);
        int polls = 0;
        const uint16_t status = WaitForErase(ctx, w.image, w.info.SectorStart[i], polls);
        TraceLine(ctx, "Status:%04X  Count:%d\n", status, polls);
        if (status != 0xFFFF) {
            TraceLine(ctx, "Error: Timeout while erasing sector %d.\n", i);
            return w.Fail(StrPrintf("Error: Timeout while erasing sector %d.\n", i));
        }
        TraceLine(ctx, "Sector %d erased\n", i);
        ctx.pump.DrainMessages();
    }
    ctx.status.SetStatusText("");
    return true;
}

// True for a sector the program phase writes: erased, and with real data in the file.
bool SectorToProgram(const FlashWrite& w, int i) { return w.sectorDiffers[i] && !w.sectorAllFf[i]; }

// Program: only the erased sectors with real data, and in them only words other than 0xFFFF
// (an erased word already reads 0xFFFF). Programming can only clear bits.
void ProgramSectors(FlashWrite& w) {
    TargetContext& ctx = w.ctx;
    Job& job = w.job;
    uint32_t bytesToProgram = 0;
    for (int i = w.first; i <= w.last; ++i) {
        if (!SectorToProgram(w, i))
            continue;
        for (uint32_t a = w.info.SectorStart[i]; a <= w.info.SectorEnd[i]; a += 2)
            if (BufferWord(w.buffer, a) != 0xFFFF)
                bytesToProgram += 2;
    }
    job.RemBytes = bytesToProgram;

    const uint32_t t0 = ctx.ticks.GetTickCount();
    // Programming samples nothing: its exchanges are queued and sent at every progress point.
    QueuedWrites queued(ctx);
    FlashWritePrepare(ctx, w.image, w.chip);
    for (int i = w.first; i <= w.last; ++i) {
        TraceLine(ctx, "Programming sector %d", i);
        if (!SectorToProgram(w, i)) {
            TraceLine(ctx, ": No\n");
            continue;
        }
        TraceLine(ctx, ": Yes\n");
        TraceLine(ctx, "SecNr:%d SecStart:%X SecEnd:%X\n", i, w.info.SectorStart[i], w.info.SectorEnd[i]);
        for (uint32_t a = w.info.SectorStart[i]; a <= w.info.SectorEnd[i]; a += 2) {
            if ((a & 0xFF) == 0) {
                queued.Flush();
                ShowProgress(ctx, w.jobIndex);
            }
            const uint16_t word = BufferWord(w.buffer, a);
            if (word != 0xFFFF) {
                // Neither polled nor read back: the twelve exchanges of the next word's cycles
                // take far longer than the chip's word program time.
                FlashCmdProgramWord(ctx, w.image, a, word);
                job.RemBytes -= 2;
            }
            const uint32_t elapsed = ctx.ticks.GetTickCount() - t0;
            if (bytesToProgram != job.RemBytes)
                job.RemSec = FlashRemSec(job.RemBytes, elapsed, bytesToProgram);
        }
    }
}

// The end of a write job: the safe image applied, the row redrawn, the file closed, finished.
void FinishWriteJob(FlashWrite& w) {
    TargetContext& ctx = w.ctx;
    w.job.RemSec = 0;
    BsrImage captured;
    BsrSafeImage(w.image);
    JtagDrFast(ctx, w.image, captured, CaptureNone);
    UpdateJobRow(ctx.state.jobList, w.jobIndex, ctx.view, ctx.boxes);
    w.res.file->Close();
    w.res.file.reset();
    w.job.JobStatus = StatusFinished;
    RefreshJobRows(ctx.state.jobList, ctx.view, ctx.boxes);
    w.res.buffer.reset();
}

} // namespace

void FlashWriteJob(TargetContext& ctx, int jobIndex) {
    if (jobIndex < 0 || jobIndex >= kJobListCapacity)
        return;
    FlashWrite w(ctx, jobIndex);
    if (!CheckRange(w) || !CheckChip(w) || !LoadSourceFile(w))
        return;
    StartJob(ctx, jobIndex);
    if (!SelectFlashForRead(w.image, w.job.Ic)) {
        w.Fail("invalid IC type");
        return;
    }
    FindBlankSectors(w);
    CompareSectors(w);
    if (!EraseSectors(w))
        return;
    ProgramSectors(w);
    FinishWriteJob(w);
}

} // namespace velmora
