#pragma once
// The I2C master on the box's EEPROM lines, one boundary-scan exchange per line change (each half
// clock lasts one exchange; there are no delays). SCL is driven both ways; SDA is open drain: a 0
// pulls it low, a 1 releases it to the pull-up, and it is read released. Every exchange samples
// only the SDA input cell, and the value captured in an exchange is the line as the previous
// exchange left it. No arbitration, no clock stretching, no time-outs.
//
// Only the caller's image is touched (cells 14, 15, 17, 18). After every operation but I2cStop SCL
// is low; I2cStop leaves SCL high and SDA released (bus idle).

#include "board/Bsr.h"
#include "board/TargetContext.h"
#include "jtag/Exchange.h"

#include <cstdint>

namespace velmora {

// The acknowledge clock after a byte: Ack is SDA pulled low by the receiver; NoAck is SDA left
// released (which is also what nobody answering reads as).
enum class I2cAck : uint8_t { NoAck = 0, Ack = 1 };

// Start condition (also a repeated start): SDA falls while SCL is high. 3 exchanges.
void I2cStart(TargetContext& ctx, BsrImage& image);
// Stop condition: SDA rises while SCL is high. 3 exchanges.
void I2cStop(TargetContext& ctx, BsrImage& image);
// One clock with SDA = bit. 3 exchanges.
void I2cSendBit(TargetContext& ctx, BsrImage& image, int bit);
// One clock with SDA released; returns SDA as it stood while SCL was high. 4 exchanges.
int I2cReadBit(TargetContext& ctx, BsrImage& image);
// 8 bits, most significant first, then the acknowledge clock, whose answer is returned.
// 28 exchanges.
I2cAck I2cSendByte(TargetContext& ctx, BsrImage& image, uint8_t value);
// 8 bits read, most significant first, then the master's acknowledge: Ack drives SDA low (more
// bytes wanted), NoAck leaves it released (last byte). 35 exchanges.
uint8_t I2cReadByte(TargetContext& ctx, BsrImage& image, I2cAck masterAck);

// The same operations queued on a batch (the exchanges are the same, in the same order): for
// loops that look at the answers after a Flush. A read bit or an acknowledge is named by the
// number of the exchange that captures it.
void I2cQueueStart(ExchangeBatch& batch, BsrImage& image);
void I2cQueueStop(ExchangeBatch& batch, BsrImage& image);
void I2cQueueSendBit(ExchangeBatch& batch, BsrImage& image, int bit);
size_t I2cQueueReadBit(ExchangeBatch& batch, BsrImage& image);
// The exchange that captures the acknowledge.
size_t I2cQueueSendByte(ExchangeBatch& batch, BsrImage& image, uint8_t value);
// The exchanges that capture the eight bits, most significant first.
struct I2cByteSlots {
    size_t bit[8];
};
I2cByteSlots I2cQueueReadByte(ExchangeBatch& batch, BsrImage& image, I2cAck masterAck);
// After the Flush: the acknowledge, and the byte read.
I2cAck I2cAckAt(const ExchangeBatch& batch, size_t slot);
uint8_t I2cByteAt(const ExchangeBatch& batch, const I2cByteSlots& slots);

} // namespace velmora
