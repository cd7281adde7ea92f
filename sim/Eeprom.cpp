#include "sim/Eeprom.h"

#include "sim/Board.h"

namespace velmora::sim {

namespace {
constexpr uint8_t kDeviceAddress = 0x50; // 1010 000: address pins tied low on the board
constexpr uint16_t kPointerMask = kEepromBytes - 1;
} // namespace

void EepromModel::Init(const Config* config, Recorder* recorder, uint8_t* image) {
    config_ = config;
    rec_ = recorder;
    image_ = image;
}

void EepromModel::PowerUp() {
    state_ = State::Idle;
    bit_ = 0;
    acking_ = false;
    sdaLow_ = false;
    busyUntil_ = 0;
    refusalsLeft_ = config_->faults.eepromBusyRefusals;
}

void EepromModel::ArmRefusals() {
    refusalsLeft_ = config_->faults.eepromBusyRefusals;
}

void EepromModel::Step(bool sclBefore, bool sdaBefore, bool scl, bool sda, uint64_t now) {
    if (config_->faults.eepromMissing) {
        sdaLow_ = false;
        return;
    }
    if (scl && sclBefore) {
        // SDA moving while SCL is high is a start (falling) or stop (rising) condition.
        if (sdaBefore && !sda)
            Start();
        else if (!sdaBefore && sda)
            Stop(now);
        return;
    }
    if (state_ == State::Idle || state_ == State::Ignore)
        return;
    if (scl && !sclBefore) {
        // Rising edge: the receiver samples SDA.
        if (state_ == State::ReadData) {
            if (bit_ == 8) {
                // Ninth clock: the master acknowledges (low) to get another byte.
                if (sda) {
                    state_ = State::Ignore; // not acknowledged: wait for stop or start
                    bit_ = 0;
                    return;
                }
            }
            ++bit_;
            return;
        }
        if (bit_ < 8)
            shift_ = static_cast<uint8_t>((shift_ << 1) | (sda ? 1 : 0));
        ++bit_;
        return;
    }
    if (!scl && sclBefore) {
        // Falling edge: the transmitter changes SDA.
        if (state_ == State::ReadData) {
            if (bit_ < 8) {
                sdaLow_ = !((txByte_ >> (7 - bit_)) & 1);
            } else if (bit_ == 8) {
                sdaLow_ = false; // let the master acknowledge
            } else {
                LoadReadByte(); // acknowledged: next byte, its first bit at once
                bit_ = 0;
                sdaLow_ = !(txByte_ & 0x80);
            }
            return;
        }
        if (bit_ == 8) {
            ByteReceived(now);
            sdaLow_ = acking_;
            if (!acking_)
                bit_ = 0; // refused: the frame ends without an acknowledge
            return;
        }
        if (bit_ == 9) {
            // End of the acknowledge clock: release SDA so a repeated start or stop can follow.
            sdaLow_ = false;
            acking_ = false;
            bit_ = 0;
            if (state_ == State::ReadData) {
                LoadReadByte();
                sdaLow_ = !(txByte_ & 0x80);
            }
        }
    }
}

void EepromModel::Start() {
    // A start inside a write transfer drops the page buffer: only a stop begins the write.
    state_ = State::DeviceAddress;
    bit_ = 0;
    shift_ = 0;
    acking_ = false;
    sdaLow_ = false;
    pageLoaded_ = 0;
    dataBytes_ = 0;
}

void EepromModel::Stop(uint64_t now) {
    if (state_ == State::WriteData && dataBytes_ > 0) {
        int written = 0;
        for (int i = 0; i < 64; ++i) {
            if ((pageLoaded_ >> i) & 1u) {
                image_[pageBase_ + i] = page_[i];
                ++written;
            }
        }
        rec_->counters.eepromBytesWritten += static_cast<uint64_t>(written);
        ++rec_->counters.eepromPages;
        pointer_ = static_cast<uint16_t>(pageBase_ | ((pageOffset_)&0x3F));
        busyUntil_ = now + static_cast<uint64_t>(config_->timing.eepromWriteUs) * 1000;
        refusalsLeft_ = config_->faults.eepromBusyRefusals;
    }
    state_ = State::Idle;
    bit_ = 0;
    acking_ = false;
    sdaLow_ = false;
    pageLoaded_ = 0;
    dataBytes_ = 0;
}

void EepromModel::ByteReceived(uint64_t now) {
    const uint8_t byte = shift_;
    shift_ = 0;
    acking_ = true;
    switch (state_) {
    case State::DeviceAddress:
        if ((byte >> 1) != kDeviceAddress) {
            acking_ = false;
            state_ = State::Ignore;
            return;
        }
        // During the internal write cycle the EEPROM does not answer its address.
        if (Busy(now)) {
            acking_ = false;
            state_ = State::Ignore;
            return;
        }
        if (refusalsLeft_ > 0) {
            --refusalsLeft_;
            acking_ = false;
            state_ = State::Ignore;
            return;
        }
        state_ = (byte & 1) ? State::ReadData : State::WordHigh;
        return;
    case State::WordHigh:
        wordHigh_ = byte;
        state_ = State::WordLow;
        return;
    case State::WordLow:
        pointer_ = static_cast<uint16_t>(((wordHigh_ << 8) | byte) & kPointerMask);
        pageBase_ = static_cast<uint16_t>(pointer_ & ~0x3F);
        pageOffset_ = pointer_ & 0x3F;
        state_ = State::WriteData;
        return;
    case State::WriteData:
        // The page buffer wraps inside its 64-byte page.
        page_[pageOffset_] = byte;
        pageLoaded_ |= uint64_t{1} << pageOffset_;
        pageOffset_ = (pageOffset_ + 1) & 0x3F;
        ++dataBytes_;
        return;
    default:
        acking_ = false;
        return;
    }
}

void EepromModel::LoadReadByte() {
    txByte_ = image_[pointer_];
    pointer_ = static_cast<uint16_t>((pointer_ + 1) & kPointerMask);
    ++rec_->counters.eepromBytesRead;
}

} // namespace velmora::sim
