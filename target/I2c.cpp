#include "target/I2c.h"

#include "target/Exchange.h"

namespace velmora {

namespace {

// One line change: SCL driven to `scl`, SDA driven to `sda` (1 = released). Returns the SDA
// level captured, which is the line as the previous exchange left it.
int Step(TargetContext& ctx, BsrImage& image, int scl, int sda) {
    BsrSetI2c(image, scl, sda);
    BsrImage captured;
    JtagDrFast(ctx, image, captured, CaptureSda);
    return BsrGetSda(captured);
}

int StepReleased(TargetContext& ctx, BsrImage& image, int scl) {
    BsrReleaseSda(image, scl);
    BsrImage captured;
    JtagDrFast(ctx, image, captured, CaptureSda);
    return BsrGetSda(captured);
}

} // namespace

void I2cStart(TargetContext& ctx, BsrImage& image) {
    Step(ctx, image, 1, 1);
    Step(ctx, image, 1, 0); // SDA falls while SCL is high: start
    Step(ctx, image, 0, 0);
}

void I2cStop(TargetContext& ctx, BsrImage& image) {
    Step(ctx, image, 0, 0);
    Step(ctx, image, 1, 0);
    Step(ctx, image, 1, 1); // SDA rises while SCL is high: stop
}

void I2cSendBit(TargetContext& ctx, BsrImage& image, int bit) {
    int sda = bit ? 1 : 0;
    Step(ctx, image, 0, sda);
    Step(ctx, image, 1, sda);
    Step(ctx, image, 0, sda);
}

int I2cReadBit(TargetContext& ctx, BsrImage& image) {
    StepReleased(ctx, image, 0);
    StepReleased(ctx, image, 1);
    // Captured at the start of this exchange: SDA while the previous one held SCL high.
    int bit = StepReleased(ctx, image, 1);
    StepReleased(ctx, image, 0);
    return bit;
}

I2cAck I2cSendByte(TargetContext& ctx, BsrImage& image, uint8_t value) {
    for (int b = 7; b >= 0; --b)
        I2cSendBit(ctx, image, (value >> b) & 1);
    return I2cReadBit(ctx, image) == 0 ? I2cAck::Ack : I2cAck::NoAck;
}

uint8_t I2cReadByte(TargetContext& ctx, BsrImage& image, I2cAck masterAck) {
    uint8_t value = 0;
    for (int b = 7; b >= 0; --b)
        if (I2cReadBit(ctx, image) == 1)
            value = static_cast<uint8_t>(value | (1u << b));
    I2cSendBit(ctx, image, masterAck == I2cAck::Ack ? 0 : 1);
    return value;
}

} // namespace velmora
