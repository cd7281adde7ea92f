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
            // Acknowledge polling: while the EEPROM writes the previous page internally it does
            // not answer its address, so each refused attempt is closed and tried again.
            bool acked = false;
            for (int attempt = 0; attempt < kAckPollAttempts && !acked; ++attempt) {
                I2cStart(ctx, image);
                acked = I2cSendByte(ctx, image, kEepromWrite) == 1;
                if (!acked)
                    I2cStop(ctx, image);
            }
            if (!acked) {
                I2cStop(ctx, image);
                fail("no ACK from EEPROM (Device address)");
                return;
            }
            if (!I2cSendByte(ctx, image, static_cast<uint8_t>(a >> 8))) {
                I2cStop(ctx, image);
                fail("no ACK from EEPROM (First word address)");
                return;
            }
            if (!I2cSendByte(ctx, image, static_cast<uint8_t>(a & 0xFF))) {
                I2cStop(ctx, image);
                fail("no ACK from EEPROM (Second word address)");
                return;
            }
        }
        uint8_t byte = 0;
        if (file->Read(&byte, 1) != 1) {
            I2cStop(ctx, image);
            fail(StrPrintf("Sourcefile \"%s\" is to short.", filename.c_str()));
            return;
        }
        if (!I2cSendByte(ctx, image, byte)) {
            I2cStop(ctx, image);
            fail("no ACK from EEPROM (Write byte)");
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
    I2cStart(ctx, image);
    if (!I2cSendByte(ctx, image, kEepromWrite)) {
        I2cStop(ctx, image);
        fail("no ACK from EEPROM (Device address)");
        return;
    }
    if (!I2cSendByte(ctx, image, static_cast<uint8_t>(a >> 8))) {
        I2cStop(ctx, image);
        fail("no ACK from EEPROM (First word address)");
        return;
    }
    if (!I2cSendByte(ctx, image, static_cast<uint8_t>(a & 0xFF))) {
        I2cStop(ctx, image);
        fail("no ACK from EEPROM (Second word address)");
        return;
    }
    I2cStart(ctx, image);
    if (!I2cSendByte(ctx, image, kEepromRead)) {
        I2cStop(ctx, image);
        fail("no ACK from EEPROM (Device address)");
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
        byte = I2cReadByte(ctx, image, last ? 1 : 0);
        if (last)
            I2cStop(ctx, image);
        if (!file->Write(&byte, 1)) {
            if (!last) {
                // The EEPROM was told to send more: end its read with a not-acknowledged byte
                // so that it lets go of SDA and sees the stop.
                I2cReadByte(ctx, image, 1);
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
