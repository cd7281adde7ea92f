#include "core/Format.h"
#include "jobs/JobList.h"
#include "target/Exchange.h"
#include "target/Flash.h"
#include "target/JobCommon.h"
#include "target/JobRoutines.h"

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
    BsrImage captured;
    uint16_t status = 0;
    polls = 0;
    const uint32_t t0 = ctx.ticks.GetTickCount();
    do {
        const uint8_t sel202 = image[kCellU202Select];
        const uint8_t sel203 = image[kCellU203Select];
        image[kCellWe] = 1;
        image[kCellU202Select] = 1;
        image[kCellU203Select] = 1;
        BsrReleaseData(image);
        JtagDrFast(ctx, image, captured, CaptureNone);
        image[kCellOe] = 0;
        image[kCellU202Select] = sel202;
        image[kCellU203Select] = sel203;
        BsrSetAddress(image, sectorStart);
        JtagDrFast(ctx, image, captured, CaptureDataBus);
        JtagDrFast(ctx, image, captured, CaptureDataBus);
        status = BsrGetData(captured);
        ++polls;
        // Elapsed time, not an end tick: stays right when the 32-bit counter wraps mid-erase.
    } while (status != 0xFFFF && ctx.ticks.GetTickCount() - t0 < kEraseTimeoutMs);
    return status;
}

} // namespace

void FlashWriteJob(TargetContext& ctx, int jobIndex) {
    if (jobIndex < 0 || jobIndex >= kJobListCapacity)
        return;
    Job& job = JobAt(ctx, jobIndex);
    const std::string filename = FilenameOf(job);
    WriteJobResources res;
    auto fail = [&](const std::string& message) {
        res.Release();
        FailJob(ctx, jobIndex, message);
    };

    // Checks and loading. The sum is formed in 64 bits so that no start near 4 GB wraps past it.
    const uint64_t end = static_cast<uint64_t>(job.Start) + job.Len;
    if (end > kFlashSize) {
        fail("Error: Invalid endaddress");
        return;
    }
    // The compare and erase work on whole sectors; a range that cuts one would erase the bytes
    // outside it and program them with the buffer's fill. Only whole-sector ranges are admitted.
    const int first = SectorOf(job.Start);
    const int last = job.Len != 0 ? SectorOf(static_cast<uint32_t>(end - 1)) : -1;
    if (first < 0 || last < 0 || kSectorMap[static_cast<size_t>(first)].start != job.Start ||
        kSectorMap[static_cast<size_t>(last)].end != end - 1) {
        fail(StrPrintf("Error: The range %X hex. to %X hex. does not cover whole flash sectors.", job.Start,
                       static_cast<unsigned>(end)));
        return;
    }

    FlashInfo info;
    FlashInitInfo(info);
    const FlashChip chip = static_cast<FlashChip>(job.Ic);
    FlashReadInfo(ctx, info, chip);
    const int F = first;
    const int L = last;

    if (info.ManufacturerId != kAcceptedManufacturerId) {
        fail(StrPrintf("Error: Your flash manufacturer ID (%02X hex.) is not supported.", info.ManufacturerId));
        return;
    }
    if (info.DeviceId != kAcceptedDeviceId) {
        fail(StrPrintf("Error: Your flash device ID (%02X hex.) is not supported.", info.DeviceId));
        return;
    }
    if (F <= kLastBootSector && info.BootWritable == 0) {
        fail("Error: Your flash (Bootloadersection) is write protected.");
        return;
    }
    if (L > kLastBootSector && info.FirmwareWritable == 0) {
        fail("Error: Your flash (Firmwaresection) is write protected.");
        return;
    }

    std::string error;
    res.file = OpenSourceFile(ctx, filename, job.Len, error);
    if (!res.file) {
        fail(error);
        return;
    }
    res.buffer = FilesOf(ctx).Allocate(kFlashSize);
    if (!res.buffer) {
        fail(StrPrintf("Error: Alloc %X hex. bytes.", kFlashSize));
        return;
    }
    uint8_t* const buffer = res.buffer.get();
    std::memset(buffer, kBufferFill, kFlashSize);
    // Nothing read in part is ever programmed: a short read (or a read error) ends the job here.
    const size_t got = res.file->Read(buffer + job.Start, job.Len);
    if (got < job.Len) {
        fail(StrPrintf("Error reading %X hex. bytes from sourcefile \"%s\".\r\nOnly %X hex. bytes are returned.", job.Len,
                       filename.c_str(), static_cast<unsigned>(got)));
        return;
    }

    StartJob(ctx, jobIndex);

    BsrImage image;
    BsrImage captured;
    if (!SelectFlashForRead(image, job.Ic)) {
        fail("invalid IC type");
        return;
    }

    // Blank scan: a sector whose file data is all 0xFF is erased without comparing.
    uint8_t sectorDiffers[kSectorCount] = {};
    uint8_t sectorAllFf[kSectorCount] = {};
    TraceLine(ctx, "Write only FFFF?\n");
    for (int i = F; i <= L; ++i) {
        sectorAllFf[i] = 1;
        for (uint32_t a = info.SectorStart[i]; a <= info.SectorEnd[i]; ++a)
            if (buffer[a] != 0xFF) {
                sectorAllFf[i] = 0;
                break;
            }
        TraceLine(ctx, "Sector:%d %s\n", i, sectorAllFf[i] ? "Write only FFFF" : "Write not only FFFF");
    }

    // Compare, one word per exchange through the capture pipeline, up to the first difference.
    for (int i = F; i <= L; ++i) {
        if (sectorAllFf[i]) {
            sectorDiffers[i] = 1;
            continue;
        }
        BsrSetAddress(image, info.SectorStart[i]);
        JtagDrFast(ctx, image, captured, CaptureDataBus);
        JtagDrFast(ctx, image, captured, CaptureDataBus);
        sectorDiffers[i] = 0;
        for (uint32_t a = info.SectorStart[i]; a <= info.SectorEnd[i]; a += 2) {
            BsrSetAddress(image, a + 2);
            JtagDrFast(ctx, image, captured, CaptureDataBus);
            const uint16_t w = BsrGetData(captured);
            const uint8_t high = static_cast<uint8_t>(w >> 8);
            const uint8_t low = static_cast<uint8_t>(w & 0xFF);
            if (high != buffer[a] || low != buffer[a + 1]) {
                TraceLine(ctx, "PreCompare sector %d diff at address:%X Flashdata:%02X%02X Filedata:%02X%02X\n", i, a,
                          high, low, buffer[a], buffer[a + 1]);
                sectorDiffers[i] = 1;
            }
            if ((a & 0xFFF) == 0) {
                ctx.status.SetStatusText(StrPrintf("Determine differences between flash and file (address: %X).", a));
                ctx.pump.DrainMessages();
            }
            if (sectorDiffers[i])
                break;
        }
    }
    ctx.status.SetStatusText("Compare done");
    TraceLine(ctx, "Compare done\n");

    // Erase the sectors that differ, each polled until it reads 0xFFFF.
    FlashWritePrepare(ctx, image, chip);
    for (int i = F; i <= L; ++i) {
        if (!sectorDiffers[i])
            continue;
        ctx.status.SetStatusText(StrPrintf("Erasing sectors (%d%%)", ((i - F) * 100 + 100) / (L - F + 1)));
        FlashWritePrepare(ctx, image, chip);
        FlashCmdSectorErase(ctx, image, info.SectorStart[i]);
        int polls = 0;
        const uint16_t status = WaitForErase(ctx, image, info.SectorStart[i], polls);
        TraceLine(ctx, "Status:%04X  Count:%d\n", status, polls);
        if (status != 0xFFFF) {
            TraceLine(ctx, "Error: Timeout while erasing sector %d.\n", i);
            fail(StrPrintf("Error: Timeout while erasing sector %d.\n", i));
            return;
        }
        TraceLine(ctx, "Sector %d erased\n", i);
        ctx.pump.DrainMessages();
    }
    ctx.status.SetStatusText("");

    // Program: only the erased sectors with real data, and in them only words other than 0xFFFF
    // (an erased word already reads 0xFFFF). Programming can only clear bits.
    uint32_t bytesToProgram = 0;
    for (int i = F; i <= L; ++i) {
        if (!sectorDiffers[i] || sectorAllFf[i])
            continue;
        for (uint32_t a = info.SectorStart[i]; a <= info.SectorEnd[i]; a += 2)
            if (BufferWord(buffer, a) != 0xFFFF)
                bytesToProgram += 2;
    }
    job.RemBytes = bytesToProgram;

    const uint32_t t0 = ctx.ticks.GetTickCount();
    FlashWritePrepare(ctx, image, chip);
    for (int i = F; i <= L; ++i) {
        TraceLine(ctx, "Programming sector %d", i);
        if (!sectorDiffers[i] || sectorAllFf[i]) {
            TraceLine(ctx, ": No\n");
            continue;
        }
        TraceLine(ctx, ": Yes\n");
        TraceLine(ctx, "SecNr:%d SecStart:%X SecEnd:%X\n", i, info.SectorStart[i], info.SectorEnd[i]);
        for (uint32_t a = info.SectorStart[i]; a <= info.SectorEnd[i]; a += 2) {
            if ((a & 0xFF) == 0)
                ShowProgress(ctx, jobIndex);
            const uint16_t w = BufferWord(buffer, a);
            if (w != 0xFFFF) {
                // Neither polled nor read back: the twelve exchanges of the next word's cycles
                // take far longer than the chip's word program time.
                FlashCmdProgramWord(ctx, image, a, w);
                job.RemBytes -= 2;
            }
            const uint32_t elapsed = ctx.ticks.GetTickCount() - t0;
            if (bytesToProgram != job.RemBytes)
                job.RemSec = FlashRemSec(job.RemBytes, elapsed, bytesToProgram);
        }
    }

    job.RemSec = 0;
    BsrSafeImage(image);
    JtagDrFast(ctx, image, captured, CaptureNone);
    UpdateJobRow(ctx.state.jobList, jobIndex, ctx.view, ctx.boxes);
    res.file->Close();
    res.file.reset();
    job.JobStatus = StatusFinished;
    RefreshJobRows(ctx.state.jobList, ctx.view, ctx.boxes);
    res.buffer.reset();
}

} // namespace velmora
