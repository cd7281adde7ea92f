#include "core/Format.h"
#include "jobs/JobList.h"
#include "target/Exchange.h"
#include "target/Flash.h"
#include "target/I2c.h"
#include "target/JobCommon.h"
#include "target/JobRoutines.h"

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
    case EepromStep::DeviceAddress: return "no ACK from EEPROM (Device address)";
    case EepromStep::FirstWordAddress: return "no ACK from EEPROM (First word address)";
    case EepromStep::SecondWordAddress: return "no ACK from EEPROM (Second word address)";
    case EepromStep::WriteByte: return "no ACK from EEPROM (Write byte)";
    case EepromStep::None: break;
    }
    return "";
}

// How the device address is sent: once, or polled while the EEPROM is busy.
enum class DeviceAddressMode { Once, PollWhileBusy };

// Address phase: start, device address (write), then the two bytes of `address`, high first. A
// refused step is closed with a stop and returned; EepromStep::None when all were acknowledged.
EepromStep EepromAddressPhase(TargetContext& ctx, BsrImage& image, uint32_t address, DeviceAddressMode mode) {
    const bool poll = mode == DeviceAddressMode::PollWhileBusy;
    const int attempts = poll ? kAckPollAttempts : 1;
    bool acked = false;
    for (int attempt = 0; attempt < attempts && !acked; ++attempt) {
        I2cStart(ctx, image);
        acked = I2cSendByte(ctx, image, kEepromWrite) == I2cAck::Ack;
        // Acknowledge polling: while the EEPROM writes the previous page internally it does
        // not answer its address, so each refused attempt is closed and tried again.
        if (!acked && poll)
            I2cStop(ctx, image);
    }
    EepromStep failed = EepromStep::None;
    if (!acked)
        failed = EepromStep::DeviceAddress;
    else if (I2cSendByte(ctx, image, static_cast<uint8_t>(address >> 8)) != I2cAck::Ack)
        failed = EepromStep::FirstWordAddress;
    else if (I2cSendByte(ctx, image, static_cast<uint8_t>(address & 0xFF)) != I2cAck::Ack)
        failed = EepromStep::SecondWordAddress;
    if (failed != EepromStep::None)
        I2cStop(ctx, image);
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
    while (a < end) {
        if ((a & 0xF) == 0)
            ShowProgress(ctx, jobIndex);
        if (!pageOpen) {
            pageOpen = true;
            const EepromStep failed = EepromAddressPhase(ctx, image, a, DeviceAddressMode::PollWhileBusy);
            if (failed != EepromStep::None) {
                fail(NoAckMessage(failed));
                return;
            }
        }
        uint8_t byte = 0;
        if (file->Read(&byte, 1) != 1) {
            I2cStop(ctx, image);
            fail(StrPrintf("Sourcefile \"%s\" is to short.", filename.c_str()));
            return;
        }
        if (I2cSendByte(ctx, image, byte) != I2cAck::Ack) {
            I2cStop(ctx, image);
            fail(NoAckMessage(EepromStep::WriteByte));
            return;
        }
        // A page write never crosses a page end: the EEPROM would wrap within the page.
        if ((a & kPageMask) == kPageMask) {
            I2cStop(ctx, image);
            pageOpen = false;
        }
        job.RemBytes -= 1;
        job.RemSec = EepromRemSec(job.RemBytes, ctx.ticks.GetTickCount() - t0, job.Len, job.RemSec);
        a += 1;
    }

    job.RemSec = 0;
    if (pageOpen)
        I2cStop(ctx, image);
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
    std::unique_ptr<IImageFile> file = FilesOf(ctx).Create(filename);
    if (!file) {
        FailJob(ctx, jobIndex, StrPrintf("Error creating destinationfile \"%s\".", filename.c_str()));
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
    const EepromStep failed = EepromAddressPhase(ctx, image, a, DeviceAddressMode::Once);
    if (failed != EepromStep::None) {
        fail(NoAckMessage(failed));
        return;
    }
    I2cStart(ctx, image);
    if (I2cSendByte(ctx, image, kEepromRead) != I2cAck::Ack) {
        I2cStop(ctx, image);
        fail(NoAckMessage(EepromStep::DeviceAddress));
        return;
    }

    // One sequential read: the EEPROM advances its address after every acknowledged byte; the
    // last byte is not acknowledged, which ends the transfer before the stop.
    const uint32_t t0 = ctx.ticks.GetTickCount();
    while (a < end) {
        if ((a & 0xF) == 0)
            ShowProgress(ctx, jobIndex);
        a += 1;
        uint8_t byte = 0;
        const bool last = a >= end;
        byte = I2cReadByte(ctx, image, last ? I2cAck::NoAck : I2cAck::Ack);
        if (last)
            I2cStop(ctx, image);
        if (!file->Write(&byte, 1)) {
            if (!last) {
                // The EEPROM was told to send more: end its read with a not-acknowledged byte
                // so that it lets go of SDA and sees the stop.
                I2cReadByte(ctx, image, I2cAck::NoAck);
                I2cStop(ctx, image);
            }
            fail(DestinationWriteError(filename, file->ErrorText()));
            return;
        }
        job.RemBytes -= 1;
        job.RemSec = EepromRemSec(job.RemBytes, ctx.ticks.GetTickCount() - t0, job.Len, job.RemSec);
    }

    FinishReadJob(ctx, jobIndex, *file, filename);
}

} // namespace velmora
