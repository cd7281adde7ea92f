#pragma once
// A cable for tests: performs every call exactly as a driver does (the scan through
// VtkdJtagScan) and logs each port access with its address and value, in order. On its own it
// answers reads from `readValue`; given an inner cable it forwards every access to it as one pin
// write or TDO read, so a test sees the exact port traffic a simulated box receives.

#include "driver/Cable.h"
#include "vtkd/kernel/vtkd_scan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

struct PortAccess {
    enum class Kind : uint8_t { Write, Read };
    Kind kind = Kind::Write;
    uint32_t address = 0;
    uint8_t value = 0; // the byte written, or the byte the read returned
    bool operator==(const PortAccess&) const = default;
};

// The calls a cable receives, as logged by RecordingBackend.
enum class CableCall : uint8_t { SetPins, SampleTdo, Scan };

class RecordingBackend : public ICable {
public:
    RecordingBackend();
    explicit RecordingBackend(std::unique_ptr<ICable> inner);

    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    bool OnParallelPort() const override { return inner_ ? inner_->OnParallelPort() : true; }
    uint32_t SetPins(uint32_t port, uint8_t pins) override;
    uint32_t SampleTdo(uint32_t port, uint8_t& status) override;
    uint32_t Scan(const JtagScan& scan) override;
    std::string Describe() const override;
    std::string FileInUse(const std::string& path) const override {
        return inner_ ? inner_->FileInUse(path) : "";
    }

    // Script
    uint32_t openError = 0; // non-zero: Open fails with this code
    uint32_t scanError = 0; // non-zero: every scan fails with this code, port untouched
    // A port that fails part way: every call from number `failFrom` on (counted from 0 in
    // `calls`, so ClearLog starts the count again) fails with `requestError`, the port and the
    // caller's bits untouched. Logged like any other call.
    size_t failFrom = SIZE_MAX;
    uint32_t requestError = 0;
    std::function<uint8_t(uint32_t address)> readValue; // reads without inner back end; 0xFF if empty

    // Log
    std::vector<PortAccess> accesses;
    std::vector<CableCall> calls; // every call performed, in order
    int opens = 0;
    int closes = 0;

    // The bytes written, in order (all to the data register in normal use).
    std::vector<uint8_t> WrittenBytes() const;
    size_t WriteCount() const;
    size_t ReadCount() const;
    void ClearLog();
    ICable* Inner() const { return inner_.get(); }

private:
    // The scripted failure of the call just logged, or 0.
    uint32_t Scripted(CableCall call);
    static void WriteThunk(void* context, uint32_t port, uint8_t value);
    static uint8_t ReadThunk(void* context, uint32_t port);
    void Write(uint32_t port, uint8_t value);
    uint8_t Read(uint32_t port);

    std::unique_ptr<ICable> inner_;
    VtkdPortAccess io_{};
    bool open_ = false;
};

} // namespace velmora
