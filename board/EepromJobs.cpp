#include "board/BusCycles.h"
#include "board/Flash.h"
#include "board/I2c.h"
#include "board/JobCommon.h"
#include "board/JobRoutines.h"
#include "core/Format.h"
#include "jobs/JobList.h"

#include <algorithm>
#include <vector>

namespace velmora {

using namespace detail;

namespace {

constexpr uint8_t kEepromWrite = 0xA0; // device address, write
constexpr uint8_t kEepromRead = 0xA1;  // device address, read
constexpr int kAckPollAttempts = 20;
constexpr uint32_t kPageMask = kEepromPageSize - 1;

// Safe image applied, then the I2C lines taken over by the first operation of the transfer.
void StartFromSafeImage(TargetContext& ctx, BsrImage& image) {
    BsrSafeImage(image);
    BsrImage captured;
    JtagDrFast(ctx, image, captured, CaptureNone);
}

// The steps of a transfer at which the EEPROM may refuse its acknowledge.
enum class EepromStep { None, DeviceAddress, FirstWordAddress, SecondWordAddress, WriteByte };

std::string NoAckMessage(EepromStep step) {
    switch (step) {
    case EepromStep::DeviceAddress:
        return "no ACK from EEPROM (Device address)";
    case EepromStep::FirstWordAddress:
        return "no ACK from EEPROM (First word address)";
    case EepromStep::SecondWordAddress:
        return "no ACK from EEPROM (Second word address)";
    case EepromStep::WriteByte:
        return "no ACK from EEPROM (Write byte)";
    case EepromStep::None:
        break;
    }
    return "";
}

// How the device address is sent: once, or polled while the EEPROM is busy.
enum class DeviceAddressMode { Once, PollWhileBusy };

// One byte sent and its acknowledge looked at: the batch goes out (one round trip on a USB
// adapter), since what follows depends on the answer.
I2cAck SendChecked(ExchangeBatch& batch, BsrImage& image, uint8_t value) {
    const size_t slot = I2cQueueSendByte(batch, image, value);
    batch.Flush();
    const I2cAck ack = I2cAckAt(batch, slot);
    batch.Clear();
    return ack;
}

// A stop, sent before the failure that follows it is shown.
void StopNow(ExchangeBatch& batch, BsrImage& image) {
    I2cQueueStop(batch, image);
    batch.Clear();
}

// Address phase: start, device address (write), then the two bytes of `address`, high first. A
// refused step is closed with a stop and returned; EepromStep::None when all were acknowledged.
EepromStep EepromAddressPhase(ExchangeBatch& batch, BsrImage& image, uint32_t address,
                              DeviceAddressMode mode) {
    const bool poll = mode == DeviceAddressMode::PollWhileBusy;
    const int attempts = poll ? kAckPollAttempts : 1;
    bool acked = false;
    for (int attempt = 0; attempt < attempts && !acked; ++attempt) {
        I2cQueueStart(batch, image);
        acked = SendChecked(batch, image, kEepromWrite) == I2cAck::Ack;
        // Acknowledge polling: while the EEPROM writes the previous page internally it does
        // not answer its address, so each refused attempt is closed and tried again (the stop
        // goes out with the next attempt: one attempt per round trip).
        if (!acked && poll)
            I2cQueueStop(batch, image);
    }
    EepromStep failed = EepromStep::None;
    if (!acked)
        failed = EepromStep::DeviceAddress;
    else if (SendChecked(batch, image, static_cast<uint8_t>(address >> 8)) != I2cAck::Ack)
        failed = EepromStep::FirstWordAddress;
    else if (SendChecked(batch, image, static_cast<uint8_t>(address & 0xFF)) != I2cAck::Ack)
        failed = EepromStep::SecondWordAddress;
    if (failed != EepromStep::None)
        StopNow(batch, image);
    return failed;
}

} // namespace

void EepromWriteJob(TargetContext& ctx, int jobIndex) {
    if (jobIndex < 0 || jobIndex >= kJobListCapacity)
        return;
    Job& job = JobAt(ctx, jobIndex);
    const std::string filename = FilenameOf(job);
    std::unique_ptr<IImageFile> file;
    auto fail = [&](const std::string& message) {
        if (file)
            file->Close();
        file.reset();
        FailJob(ctx, jobIndex, message);
    };

    // The latch value that connects the CPU's I2C pins to the EEPROM.
    BoardLatchWrite(ctx, kLatchEeprom);
    std::string error;
    file = OpenSourceFile(ctx, filename, job.Len, error);
    if (!file) {
        fail(error);
        return;
    }
    StartJob(ctx, jobIndex);

    BsrImage image;
    StartFromSafeImage(ctx, image);
    uint32_t a = job.Start;
    const uint32_t end = job.Start + job.Len;
    const uint32_t t0 = ctx.ticks.GetTickCount();
    bool pageOpen = false;
    ExchangeBatch batch(ctx);
    while (a < end) {
        if ((a & 0xF) == 0) {
            batch.Clear(); // a queued stop is sent before the row shows the bytes as done
            ShowProgress(ctx, jobIndex);
        }
        if (!pageOpen) {
            pageOpen = true;
            const EepromStep failed = EepromAddressPhase(batch, image, a, DeviceAddressMode::PollWhileBusy);
            if (failed != EepromStep::None) {
                fail(NoAckMessage(failed));
                return;
            }
        }
        uint8_t byte = 0;
        if (file->Read(&byte, 1) != 1) {
            StopNow(batch, image);
            fail(StrPrintf("Sourcefile \"%s\" is to short.", filename.c_str()));
            return;
        }
        // Every byte's acknowledge is looked at before the next byte goes out.
        if (SendChecked(batch, image, byte) != I2cAck::Ack) {
            StopNow(batch, image);
            fail(NoAckMessage(EepromStep::WriteByte));
            return;
        }
        // A page write never crosses a page end: the EEPROM would wrap within the page.
        if ((a & kPageMask) == kPageMask) {
            I2cQueueStop(batch, image);
            pageOpen = false;
        }
        job.RemBytes -= 1;
        job.RemSec = EepromRemSec(job.RemBytes, ctx.ticks.GetTickCount() - t0, job.Len, job.RemSec);
        a += 1;
    }

    job.RemSec = 0;
    if (pageOpen)
        I2cQueueStop(batch, image);
    batch.Clear();
    UpdateJobRow(ctx.state.jobList, jobIndex, ctx.view, ctx.boxes);
    file->Close();
    file.reset();
    job.JobStatus = StatusFinished;
    RefreshJobRows(ctx.state.jobList, ctx.view, ctx.boxes);
}

void EepromReadJob(TargetContext& ctx, int jobIndex) {
    if (jobIndex < 0 || jobIndex >= kJobListCapacity)
        return;
    Job& job = JobAt(ctx, jobIndex);
    const std::string filename = FilenameOf(job);

    BoardLatchWrite(ctx, kLatchEeprom);
    std::string error;
    std::unique_ptr<IImageFile> file = CreateDestinationFile(ctx, filename, error);
    if (!file) {
        FailJob(ctx, jobIndex, error);
        return;
    }
    auto fail = [&](const std::string& message) {
        file->Close();
        FailJob(ctx, jobIndex, message);
    };
    StartJob(ctx, jobIndex);

    BsrImage image;
    StartFromSafeImage(ctx, image);
    uint32_t a = job.Start;
    const uint32_t end = job.Start + job.Len;

    // Address phase: a dummy write sets the EEPROM's address, a repeated start turns to reading.
    ExchangeBatch batch(ctx);
    const EepromStep failed = EepromAddressPhase(batch, image, a, DeviceAddressMode::Once);
    if (failed != EepromStep::None) {
        fail(NoAckMessage(failed));
        return;
    }
    I2cQueueStart(batch, image);
    if (SendChecked(batch, image, kEepromRead) != I2cAck::Ack) {
        StopNow(batch, image);
        fail(NoAckMessage(EepromStep::DeviceAddress));
        return;
    }

    // One sequential read: the EEPROM advances its address after every acknowledged byte; the
    // last byte is not acknowledged, which ends the transfer before the stop. The bytes up to
    // the next progress point go as one batch: nothing in it depends on what is read.
    UniformValueCheck check;
    const uint32_t t0 = ctx.ticks.GetTickCount();
    std::vector<I2cByteSlots> slots;
    while (a < end) {
        if ((a & 0xF) == 0)
            ShowProgress(ctx, jobIndex);
        const uint32_t stop = std::min(end, (a | 0xF) + 1);
        slots.clear();
        for (uint32_t b = a; b < stop; ++b) {
            const bool last = b + 1 >= end;
            slots.push_back(I2cQueueReadByte(batch, image, last ? I2cAck::NoAck : I2cAck::Ack));
            if (last)
                I2cQueueStop(batch, image);
        }
        batch.Flush();
        for (const I2cByteSlots& byteSlots : slots) {
            a += 1;
            const uint8_t byte = I2cByteAt(batch, byteSlots);
            check.Add(byte);
            if (!file->Write(&byte, 1)) {
                if (stop < end) {
                    // The EEPROM was told to send more: end its read with a not-acknowledged
                    // byte so that it lets go of SDA and sees the stop.
                    I2cQueueReadByte(batch, image, I2cAck::NoAck);
                    StopNow(batch, image);
                }
                fail(DestinationWriteError(filename, file->ErrorText()));
                return;
            }
            job.RemBytes -= 1;
            job.RemSec = EepromRemSec(job.RemBytes, ctx.ticks.GetTickCount() - t0, job.Len, job.RemSec);
        }
        batch.Clear();
    }

    FinishReadJob(ctx, jobIndex, *file, filename, check);
}

} // namespace velmora
