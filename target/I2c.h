#pragma once
// The I2C master on the box's EEPROM lines, one boundary-scan exchange per line change (each half
// clock lasts one exchange; there are no delays). SCL is driven both ways; SDA is open drain: a 0
// pulls it low, a 1 releases it to the pull-up, and it is read released. Every exchange samples
// only the SDA input cell, and the value captured in an exchange is the line as the previous
// exchange left it. No arbitration, no clock stretching, no time-outs.
//
// Only the caller's image is touched (cells 14, 15, 17, 18). After every operation but I2cStop SCL
// is low; I2cStop leaves SCL high and SDA released (bus idle).

#include "target/Bsr.h"
#include "target/TargetContext.h"

#include <cstdint>

namespace velmora {

// Start condition (also a repeated start): SDA falls while SCL is high. 3 exchanges.
void I2cStart(TargetContext& ctx, BsrImage& image);
// Stop condition: SDA rises while SCL is high. 3 exchanges.
void I2cStop(TargetContext& ctx, BsrImage& image);
// One clock with SDA = bit. 3 exchanges.
void I2cSendBit(TargetContext& ctx, BsrImage& image, int bit);
// One clock with SDA released; returns SDA as it stood while SCL was high. 4 exchanges.
int I2cReadBit(TargetContext& ctx, BsrImage& image);
// 8 bits, most significant first, then the acknowledge clock: 1 = acknowledged (SDA pulled low
// by the receiver), 0 = not (nobody answering reads as the released line, 1). 28 exchanges.
int I2cSendByte(TargetContext& ctx, BsrImage& image, uint8_t value);
// 8 bits read, most significant first, then the master's acknowledge: notAck 0 drives SDA low
// (more bytes wanted), 1 leaves it released (last byte). 35 exchanges.
uint8_t I2cReadByte(TargetContext& ctx, BsrImage& image, int notAck);

} // namespace velmora
