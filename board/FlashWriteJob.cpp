#include "board/BusCycles.h"
#include "board/Flash.h"
#include "board/JobCommon.h"
#include "board/JobRoutines.h"
#include "core/Format.h"
#include "jobs/JobList.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace velmora {

using namespace detail;

namespace {

constexpr uint32_t kEraseTimeoutMs = 15000;
// Far beyond the longest word program time of such chips (well under a millisecond).
constexpr uint32_t kProgramSettleMs = 100;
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
        status = BsrGetData(poll.Captured(second));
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
    bool programmedAny = false; // the last word programmed, which the read-back waits for
    uint32_t lastProgrammedAddress = 0;
    uint16_t lastProgrammedWord = 0;

    FlashWrite(TargetContext& c, int index)
        : ctx(c), jobIndex(index), job(JobAt(c, index)), filename(FilenameOf(job)) {}

    // This chip's sectors erased and not yet completely programmed (TargetContext).
    uint64_t& LeftErased() { return ctx.sectorsLeftErased[chip == FlashIc::U202 ? 0 : 1]; }
    void MarkErased(int i) { LeftErased() |= 1ull << i; }
    void MarkComplete(int i) { LeftErased() &= ~(1ull << i); }

    // Releases the file and the buffer, then ends the job with `message`. Returns false.
    bool Fail(const std::string& message) {
        res.Release();
        FailJob(ctx, jobIndex, message);
        return false;
    }
};

// The range must lie inside the chip and cover whole sectors. The sum is formed in 64 bits so
// that no start near 4 GB wraps past it.
bool CheckRange(FlashWrite& write) {
    const Job& job = write.job;
    const uint64_t end = static_cast<uint64_t>(job.Start) + job.Len;
    if (end > kFlashSize)
        return write.Fail("Error: Invalid endaddress");
    // The compare and erase work on whole sectors; a range that cuts one would erase the bytes
    // outside it and program them with the buffer's fill. Only whole-sector ranges are admitted.
    write.first = SectorOf(job.Start);
    write.last = job.Len != 0 ? SectorOf(static_cast<uint32_t>(end - 1)) : -1;
    if (write.first < 0 || write.last < 0 ||
        kSectorMap[static_cast<size_t>(write.first)].start != job.Start ||
        kSectorMap[static_cast<size_t>(write.last)].end != end - 1)
        return write.Fail(StrPrintf("Error: The range %X hex. to %X hex. does not cover whole flash sectors.",
                                    job.Start, static_cast<unsigned>(end)));
    return true;
}

// The chip must answer with the accepted codes, and the sections the range touches must be
// unprotected.
bool CheckChip(FlashWrite& write) {
    FlashInitInfo(write.info);
    write.chip = static_cast<FlashIc>(write.job.Ic);
    FlashReadInfo(write.ctx, write.info, write.chip);
    const FlashInfo& info = write.info;
    if (info.ManufacturerId != kAcceptedManufacturerId)
        return write.Fail(StrPrintf("Error: Your flash manufacturer ID (%02X hex.) is not supported.",
                                    info.ManufacturerId));
    if (info.DeviceId != kAcceptedDeviceId)
        return write.Fail(
            StrPrintf("Error: Your flash device ID (%02X hex.) is not supported.", info.DeviceId));
    if (write.first <= kLastBootSector && info.BootWritable == 0)
        return write.Fail("Error: Your flash (Bootloadersection) is write protected.");
    if (write.last > kLastBootSector && info.FirmwareWritable == 0)
        return write.Fail("Error: Your flash (Firmwaresection) is write protected.");
    return true;
}

// The file's bytes at their flash addresses in a chip-sized buffer; the rest holds the fill.
bool LoadSourceFile(FlashWrite& write) {
    const Job& job = write.job;
    std::string error;
    write.res.file = OpenSourceFile(write.ctx, write.filename, job.Len, error);
    if (!write.res.file)
        return write.Fail(error);
    write.res.buffer = FilesOf(write.ctx).Allocate(kFlashSize);
    if (!write.res.buffer)
        return write.Fail(StrPrintf("Error: Alloc %X hex. bytes.", kFlashSize));
    write.buffer = write.res.buffer.get();
    std::memset(write.buffer, kBufferFill, kFlashSize);
    // Nothing read in part is ever programmed: a short read (or a read error) ends the job here.
    const size_t got = write.res.file->Read(write.buffer + job.Start, job.Len);
    if (got < job.Len)
        return write.Fail(StrPrintf(
            "Error reading %X hex. bytes from sourcefile \"%s\".\r\nOnly %X hex. bytes are returned.",
            job.Len, write.filename.c_str(), static_cast<unsigned>(got)));
    return true;
}

// Blank check: a sector whose file data is all 0xFF is erased without comparing.
void FindBlankSectors(FlashWrite& write) {
    TraceLine(write.ctx, "Write only FFFF?\n");
    for (int i = write.first; i <= write.last; ++i) {
        write.sectorAllFf[i] = 1;
        for (uint32_t a = write.info.SectorStart[i]; a <= write.info.SectorEnd[i]; ++a)
            if (write.buffer[a] != 0xFF) {
                write.sectorAllFf[i] = 0;
                break;
            }
        TraceLine(write.ctx, "Sector:%d %s\n", i,
                  write.sectorAllFf[i] ? "Write only FFFF" : "Write not only FFFF");
    }
}

// Compares sector `i` with the buffer, one word per exchange through the capture pipeline, up to
// the first difference; true when they differ.
bool SectorDiffers(FlashWrite& write, int i) {
    TargetContext& ctx = write.ctx;
    ExchangeBatch batch(ctx);
    StartFlashWordReads(batch, write.image, write.info.SectorStart[i]);
    for (uint32_t a = write.info.SectorStart[i]; a <= write.info.SectorEnd[i];) {
        // The words up to the next status point (a multiple of 0x1000, compared last) go as one
        // batch. Past a difference the batch has only read further: nothing is written.
        const uint32_t stop =
            std::min<uint32_t>(write.info.SectorEnd[i] + 1, (a & 0xFFF) == 0 ? a + 2 : (a | 0xFFF) + 3);
        const size_t first = QueueFlashWordReads(batch, write.image, a, stop);
        batch.Flush();
        for (size_t k = first; a < stop; a += 2, ++k) {
            const uint16_t word = BsrGetData(batch.Captured(k));
            const uint8_t high = static_cast<uint8_t>(word >> 8);
            const uint8_t low = static_cast<uint8_t>(word & 0xFF);
            const bool differs = high != write.buffer[a] || low != write.buffer[a + 1];
            if (differs)
                TraceLine(ctx,
                          "PreCompare sector %d diff at address:%X Flashdata:%02X%02X Filedata:%02X%02X\n", i,
                          a, high, low, write.buffer[a], write.buffer[a + 1]);
            if ((a & 0xFFF) == 0) {
                ctx.status.SetStatusText(
                    StrPrintf("Determine differences between flash and file (address: %X).", a));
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
void CompareSectors(FlashWrite& write) {
    for (int i = write.first; i <= write.last; ++i) {
        write.sectorDiffers[i] = write.sectorAllFf[i] || SectorDiffers(write, i) ? 1 : 0;
        if (!write.sectorDiffers[i])
            write.MarkComplete(i); // whatever an earlier write left there, it holds the file's data
    }
    write.ctx.status.SetStatusText("Compare done");
    TraceLine(write.ctx, "Compare done\n");
}

// Erase the sectors that differ, each polled until it reads 0xFFFF.
bool EraseSectors(FlashWrite& write) {
    TargetContext& ctx = write.ctx;
    // The erase commands sample nothing: they go with the first poll of their sector.
    QueuedWrites queued(ctx);
    FlashWritePrepare(ctx, write.image, write.chip);
    for (int i = write.first; i <= write.last; ++i) {
        if (!write.sectorDiffers[i])
            continue;
        ctx.status.SetStatusText(StrPrintf("Erasing sectors (%d%%)",
                                           ((i - write.first) * 100 + 100) / (write.last - write.first + 1)));
        FlashWritePrepare(ctx, write.image, write.chip);
        // From its erase command on, the sector holds neither the old data nor the new.
        write.MarkErased(i);
        FlashCmdSectorErase(ctx, write.image, write.info.SectorStart[i]);
        int polls = 0;
        const uint16_t status = WaitForErase(ctx, write.image, write.info.SectorStart[i], polls);
        TraceLine(ctx, "Status:%04X  Count:%d\n", status, polls);
        if (status != 0xFFFF) {
            TraceLine(ctx, "Error: Timeout while erasing sector %d.\n", i);
            return write.Fail(
                WithSectorsLeftErased(ctx, StrPrintf("Error: Timeout while erasing sector %d.\n", i)));
        }
        TraceLine(ctx, "Sector %d erased\n", i);
        if (write.sectorAllFf[i])
            write.MarkComplete(i); // blank is what the file holds there
        ctx.pump.DrainMessages();
    }
    ctx.status.SetStatusText("");
    return true;
}

// True for a sector the program phase writes: erased, and with real data in the file.
bool SectorToProgram(const FlashWrite& write, int i) {
    return write.sectorDiffers[i] && !write.sectorAllFf[i];
}

// Program: only the erased sectors with real data, and in them only words other than 0xFFFF
// (an erased word already reads 0xFFFF). Programming can only clear bits.
void ProgramSectors(FlashWrite& write) {
    TargetContext& ctx = write.ctx;
    Job& job = write.job;
    uint32_t bytesToProgram = 0;
    for (int i = write.first; i <= write.last; ++i) {
        if (!SectorToProgram(write, i))
            continue;
        for (uint32_t a = write.info.SectorStart[i]; a <= write.info.SectorEnd[i]; a += 2)
            if (BufferWord(write.buffer, a) != 0xFFFF)
                bytesToProgram += 2;
    }
    job.RemBytes = bytesToProgram;

    const uint32_t t0 = ctx.ticks.GetTickCount();
    // Programming samples nothing: its exchanges are queued and sent at every progress point.
    QueuedWrites queued(ctx);
    FlashWritePrepare(ctx, write.image, write.chip);
    for (int i = write.first; i <= write.last; ++i) {
        TraceLine(ctx, "Programming sector %d", i);
        if (!SectorToProgram(write, i)) {
            TraceLine(ctx, ": No\n");
            continue;
        }
        TraceLine(ctx, ": Yes\n");
        TraceLine(ctx, "SecNr:%d SecStart:%X SecEnd:%X\n", i, write.info.SectorStart[i],
                  write.info.SectorEnd[i]);
        for (uint32_t a = write.info.SectorStart[i]; a <= write.info.SectorEnd[i]; a += 2) {
            if ((a & 0xFF) == 0) {
                queued.Flush();
                ShowProgress(ctx, write.jobIndex);
            }
            const uint16_t word = BufferWord(write.buffer, a);
            if (word != 0xFFFF) {
                // Not polled: the twelve exchanges of the next word's cycles take far longer than
                // the chip's word program time. The read-back afterwards finds a word that did
                // not take.
                FlashCmdProgramWord(ctx, write.image, a, word);
                job.RemBytes -= 2;
                write.programmedAny = true;
                write.lastProgrammedAddress = a;
                write.lastProgrammedWord = word;
            }
            const uint32_t elapsed = ctx.ticks.GetTickCount() - t0;
            if (bytesToProgram != job.RemBytes)
                job.RemSec = FlashRemSec(job.RemBytes, elapsed, bytesToProgram);
        }
        // Sent to the chip before the sector counts as programmed.
        queued.Flush();
        write.MarkComplete(i);
    }
}

// The chip shows status bits instead of data while it programs, so the read-back starts once the
// last word programmed reads as written. A word the chip dropped never does: after the time-out
// the read-back goes ahead and finds it.
void WaitForLastWord(FlashWrite& write) {
    TargetContext& ctx = write.ctx;
    const uint32_t t0 = ctx.ticks.GetTickCount();
    uint16_t word = 0;
    do {
        ExchangeBatch poll(ctx);
        BsrSetAddress(write.image, write.lastProgrammedAddress);
        poll.Add(write.image, CaptureDataBus);
        const size_t second = poll.Add(write.image, CaptureDataBus);
        poll.Flush();
        word = BsrGetData(poll.Captured(second));
    } while (word != write.lastProgrammedWord && ctx.ticks.GetTickCount() - t0 < kProgramSettleMs);
}

// Read-back: every sector the job erased (the blank ones too) is read as a read job reads, one
// word per exchange through the capture pipeline, and compared with the buffer to its end. Its
// own status text and row progress; the queue drained every 0x800 bytes. A difference fails the
// job, naming the chip, the first differing address and the count of differing words, and the
// sectors concerned are left marked as not completely programmed.
bool VerifySectors(FlashWrite& write) {
    TargetContext& ctx = write.ctx;
    Job& job = write.job;
    uint32_t bytesToVerify = 0;
    for (int i = write.first; i <= write.last; ++i)
        if (write.sectorDiffers[i])
            bytesToVerify += write.info.SectorEnd[i] - write.info.SectorStart[i] + 1;
    if (bytesToVerify == 0)
        return true;
    // The row shows the read-back's own progress from its first progress point on (every erased
    // sector starts at a multiple of 0x800).
    job.RemBytes = bytesToVerify;
    // Until the last word is compared (also when a stop unwinds from a drain of the queue).
    struct ReadingBack {
        TargetContext& ctx;
        ~ReadingBack() { ctx.readingBack = -1; }
    } readingBack{ctx};
    ctx.readingBack = write.chip == FlashIc::U202 ? 0 : 1;

    // The programming image still drives the data bus: release it for one exchange before OE goes
    // low, so that the CPU and the chip never drive it together.
    BsrImage captured;
    write.image[kCellWe] = 1;
    BsrReleaseData(write.image);
    JtagDrFast(ctx, write.image, captured, CaptureNone);
    SelectFlashForRead(write.image, write.job.Ic);
    if (write.programmedAny)
        WaitForLastWord(write);

    const char* chipName = write.chip == FlashIc::U202 ? "U202" : "U203";
    uint32_t differing = 0;
    uint32_t firstDifference = 0;
    const uint32_t t0 = ctx.ticks.GetTickCount();
    ExchangeBatch batch(ctx);
    for (int i = write.first; i <= write.last; ++i) {
        if (!write.sectorDiffers[i])
            continue;
        // A run of consecutive erased sectors is read as one range, primed once.
        int runEnd = i;
        while (runEnd < write.last && write.sectorDiffers[runEnd + 1])
            ++runEnd;
        const uint32_t end = write.info.SectorEnd[runEnd] + 1;
        StartFlashWordReads(batch, write.image, write.info.SectorStart[i]);
        for (uint32_t a = write.info.SectorStart[i]; a < end;) {
            if ((a & 0x7FF) == 0) {
                ctx.status.SetStatusText(
                    StrPrintf("Verifying flash %s against file (address: %X).", chipName, a));
                ShowProgress(ctx, write.jobIndex);
            }
            const uint32_t stop = std::min(end, (a | 0x7FF) + 1);
            const size_t firstExchange = QueueFlashWordReads(batch, write.image, a, stop);
            batch.Flush();
            for (size_t k = firstExchange; a < stop; a += 2, ++k) {
                const uint16_t word = BsrGetData(batch.Captured(k));
                const uint16_t expected = BufferWord(write.buffer, a);
                if (word != expected) {
                    const int sector = SectorOf(a);
                    if (!(write.LeftErased() & (1ull << sector)))
                        TraceLine(ctx, "Verify sector %d diff at address:%X Flashdata:%04X Filedata:%04X\n",
                                  sector, a, word, expected);
                    if (differing == 0)
                        firstDifference = a;
                    ++differing;
                    write.MarkErased(sector);
                }
                job.RemBytes -= 2;
                const uint32_t elapsed = ctx.ticks.GetTickCount() - t0;
                if (job.RemBytes != bytesToVerify)
                    job.RemSec = FlashRemSec(job.RemBytes, elapsed, bytesToVerify);
            }
            batch.Clear();
        }
        i = runEnd;
    }
    ctx.readingBack = -1;
    ctx.status.SetStatusText("");
    TraceLine(ctx, "Verify done: %u words differ\n", differing);
    if (differing == 0)
        return true;
    return write.Fail(WithSectorsLeftErased(
        ctx,
        StrPrintf("Error: Flash %s does not hold what was written.\r\nFirst differing address: %X hex.\r\n"
                  "Differing words: %u",
                  chipName, firstDifference, differing)));
}

// The end of a write job: the safe image applied, the row redrawn, the file closed, finished.
void FinishWriteJob(FlashWrite& write) {
    TargetContext& ctx = write.ctx;
    write.job.RemSec = 0;
    BsrImage captured;
    BsrSafeImage(write.image);
    JtagDrFast(ctx, write.image, captured, CaptureNone);
    UpdateJobRow(ctx.state.jobList, write.jobIndex, ctx.view, ctx.boxes);
    write.res.file->Close();
    write.res.file.reset();
    write.job.JobStatus = StatusFinished;
    RefreshJobRows(ctx.state.jobList, ctx.view, ctx.boxes);
    write.res.buffer.reset();
}

} // namespace

std::string SectorsLeftErasedText(int chip, uint64_t sectors) {
    if (sectors == 0)
        return {};
    // Consecutive sectors as one "a to b" run, the runs joined as a list: "0 to 2, 5 and 7".
    std::vector<std::string> numbers, addresses;
    int count = 0;
    for (int i = 0; i < kSectorCount; ++i) {
        if (!(sectors >> i & 1))
            continue;
        int j = i;
        while (j + 1 < kSectorCount && (sectors >> (j + 1) & 1))
            ++j;
        count += j - i + 1;
        numbers.push_back(j == i ? StrPrintf("%d", i) : StrPrintf("%d to %d", i, j));
        addresses.push_back(StrPrintf("%X to %X", kSectorMap[static_cast<size_t>(i)].start,
                                      kSectorMap[static_cast<size_t>(j)].end));
        i = j;
    }
    auto list = [](const std::vector<std::string>& items) {
        std::string text;
        for (size_t k = 0; k < items.size(); ++k)
            text += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
        return text;
    };
    return StrPrintf(
        "%s %s of flash %s (%s hex.) %s erased and not completely programmed. Run the write again "
        "before the box is switched off or restarted: a box with an erased bootloader or firmware "
        "does not start.",
        count == 1 ? "Sector" : "Sectors", list(numbers).c_str(), chip == 0 ? "U202" : "U203",
        list(addresses).c_str(), count == 1 ? "is" : "are");
}

std::string SectorsLeftErasedReport(const TargetContext& ctx) {
    std::string report;
    for (int chip = 0; chip < 2; ++chip) {
        const std::string text =
            SectorsLeftErasedText(chip, ctx.sectorsLeftErased[static_cast<size_t>(chip)]);
        if (!text.empty())
            report += (report.empty() ? "" : "\r\n") + text;
    }
    return report;
}

std::string WithSectorsLeftErased(const TargetContext& ctx, const std::string& message) {
    std::string report = SectorsLeftErasedReport(ctx);
    // Cut short in the read-back before it found a difference: every sector was programmed.
    if (ctx.readingBack >= 0 && ctx.sectorsLeftErased[static_cast<size_t>(ctx.readingBack)] == 0)
        report = StrPrintf(
                     "Flash %s was completely programmed; only the read-back that checks it against the file "
                     "was cut short. The chip holds the new data, but unchecked: run the write again to have "
                     "it compared with the file.",
                     ctx.readingBack == 0 ? "U202" : "U203") +
                 (report.empty() ? "" : "\r\n" + report);
    if (report.empty())
        return message;
    // A message that ends its own line (the erase time-out's) gets one line break less.
    const bool endsLine = !message.empty() && message.back() == '\n';
    return message + (endsLine ? "\r\n" : "\r\n\r\n") + report;
}

void FlashWriteJob(TargetContext& ctx, int jobIndex) {
    if (jobIndex < 0 || jobIndex >= kJobListCapacity)
        return;
    FlashWrite write(ctx, jobIndex);
    if (!CheckRange(write) || !CheckChip(write) || !LoadSourceFile(write))
        return;
    StartJob(ctx, jobIndex);
    if (!SelectFlashForRead(write.image, write.job.Ic)) {
        write.Fail("invalid IC type");
        return;
    }
    FindBlankSectors(write);
    CompareSectors(write);
    if (!EraseSectors(write))
        return;
    ProgramSectors(write);
    if (write.ctx.verifyFlashWrites && !VerifySectors(write))
        return;
    FinishWriteJob(write);
}

} // namespace velmora
