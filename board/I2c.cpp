#include "board/I2c.h"

#include "jtag/Exchange.h"

namespace velmora {

namespace {

// One line change: SCL driven to `scl`, SDA driven to `sda` (1 = released). Its capture is the
// SDA level as the previous exchange left it.
size_t Step(ExchangeBatch& batch, BsrImage& image, int scl, int sda) {
    BsrSetI2c(image, scl, sda);
    return batch.Add(image, CaptureSda);
}

size_t StepReleased(ExchangeBatch& batch, BsrImage& image, int scl) {
    BsrReleaseSda(image, scl);
    return batch.Add(image, CaptureSda);
}

} // namespace

void I2cQueueStart(ExchangeBatch& batch, BsrImage& image) {
    Step(batch, image, 1, 1);
    Step(batch, image, 1, 0); // SDA falls while SCL is high: start
    Step(batch, image, 0, 0);
}

void I2cQueueStop(ExchangeBatch& batch, BsrImage& image) {
    Step(batch, image, 0, 0);
    Step(batch, image, 1, 0);
    Step(batch, image, 1, 1); // SDA rises while SCL is high: stop
}

void I2cQueueSendBit(ExchangeBatch& batch, BsrImage& image, int bit) {
    const int sda = bit ? 1 : 0;
    Step(batch, image, 0, sda);
    Step(batch, image, 1, sda);
    Step(batch, image, 0, sda);
}

size_t I2cQueueReadBit(ExchangeBatch& batch, BsrImage& image) {
    StepReleased(batch, image, 0);
    StepReleased(batch, image, 1);
    // Captured at the start of this exchange: SDA while the previous one held SCL high.
    const size_t slot = StepReleased(batch, image, 1);
    StepReleased(batch, image, 0);
    return slot;
}

size_t I2cQueueSendByte(ExchangeBatch& batch, BsrImage& image, uint8_t value) {
    for (int b = 7; b >= 0; --b)
        I2cQueueSendBit(batch, image, (value >> b) & 1);
    return I2cQueueReadBit(batch, image);
}

I2cByteSlots I2cQueueReadByte(ExchangeBatch& batch, BsrImage& image, I2cAck masterAck) {
    I2cByteSlots slots{};
    for (int b = 7; b >= 0; --b)
        slots.bit[7 - b] = I2cQueueReadBit(batch, image);
    I2cQueueSendBit(batch, image, masterAck == I2cAck::Ack ? 0 : 1);
    return slots;
}

I2cAck I2cAckAt(const ExchangeBatch& batch, size_t slot) {
    return BsrGetSda(batch.Captured(slot)) == 0 ? I2cAck::Ack : I2cAck::NoAck;
}

uint8_t I2cByteAt(const ExchangeBatch& batch, const I2cByteSlots& slots) {
    uint8_t value = 0;
    for (int b = 7; b >= 0; --b)
        if (BsrGetSda(batch.Captured(slots.bit[7 - b])) == 1)
            value = static_cast<uint8_t>(value | (1u << b));
    return value;
}

// The operations one at a time: each returns when the box has been updated.
void I2cStart(TargetContext& ctx, BsrImage& image) {
    ExchangeBatch batch(ctx);
    I2cQueueStart(batch, image);
}

void I2cStop(TargetContext& ctx, BsrImage& image) {
    ExchangeBatch batch(ctx);
    I2cQueueStop(batch, image);
}

void I2cSendBit(TargetContext& ctx, BsrImage& image, int bit) {
    ExchangeBatch batch(ctx);
    I2cQueueSendBit(batch, image, bit);
}

int I2cReadBit(TargetContext& ctx, BsrImage& image) {
    ExchangeBatch batch(ctx);
    const size_t slot = I2cQueueReadBit(batch, image);
    batch.Flush();
    return BsrGetSda(batch.Captured(slot));
}

I2cAck I2cSendByte(TargetContext& ctx, BsrImage& image, uint8_t value) {
    ExchangeBatch batch(ctx);
    const size_t slot = I2cQueueSendByte(batch, image, value);
    batch.Flush();
    return I2cAckAt(batch, slot);
}

uint8_t I2cReadByte(TargetContext& ctx, BsrImage& image, I2cAck masterAck) {
    ExchangeBatch batch(ctx);
    const I2cByteSlots slots = I2cQueueReadByte(batch, image, masterAck);
    batch.Flush();
    return I2cByteAt(batch, slots);
}

} // namespace velmora
