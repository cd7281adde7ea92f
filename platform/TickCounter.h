#pragma once
// Tick counter implementations: the system's monotonic clock for the program, and a counter
// that tests set and advance by hand.

#include "core/WindowInterfaces.h"

namespace velmora {

class SystemTickCounter : public ITickCounter {
public:
    uint32_t GetTickCount() override;
};

class ManualTickCounter : public ITickCounter {
public:
    explicit ManualTickCounter(uint32_t start = 0) : now_(start) {}
    uint32_t GetTickCount() override { return now_ += step_; }
    void Set(uint32_t now) { now_ = now; }
    void Advance(uint32_t ms) { now_ += ms; }
    // Added on every reading, so that code polling the counter sees time pass.
    void SetStepPerReading(uint32_t ms) { step_ = ms; }

private:
    uint32_t now_;
    uint32_t step_ = 0;
};

} // namespace velmora
