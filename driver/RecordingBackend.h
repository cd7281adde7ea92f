#pragma once
// A port back end for tests: performs every request exactly as a driver does (the scan through
// VtkdJtagScan) and logs each port access with its address and value, in order. On its own it
// answers reads from `readValue`; given an inner back end it forwards every access to it as one
// byte request, so a test sees the exact port traffic a simulated box receives.

#include "driver/PortBackend.h"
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

class RecordingBackend : public IPortBackend {
public:
    RecordingBackend();
    explicit RecordingBackend(std::unique_ptr<IPortBackend> inner);

    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    uint32_t Perform(uint32_t requestCode, void* record, size_t size) override;
    std::string Describe() const override;
    std::string FileInUse(const std::string& path) const override { return inner_ ? inner_->FileInUse(path) : ""; }

    // Script
    uint32_t openError = 0;           // non-zero: Open fails with this code
    uint32_t scanError = 0;           // non-zero: every scan fails with this code, port untouched
    // A port that fails part way: every request from number `failFrom` on (counted from 0 in
    // requestCodes, so ClearLog starts the count again) fails with `requestError`, the port and
    // the record untouched. Logged like any other request.
    size_t failFrom = SIZE_MAX;
    uint32_t requestError = 0;
    std::function<uint8_t(uint32_t address)> readValue; // reads without inner back end; 0xFF if empty

    // Log
    std::vector<PortAccess> accesses;
    std::vector<uint32_t> requestCodes; // every request performed, in order
    int opens = 0;
    int closes = 0;

    // The bytes written, in order (all to the data register in normal use).
    std::vector<uint8_t> WrittenBytes() const;
    size_t WriteCount() const;
    size_t ReadCount() const;
    void ClearLog();
    IPortBackend* Inner() const { return inner_.get(); }

private:
    static void WriteThunk(void* context, uint32_t port, uint8_t value);
    static uint8_t ReadThunk(void* context, uint32_t port);
    void Write(uint32_t port, uint8_t value);
    uint8_t Read(uint32_t port);

    std::unique_ptr<IPortBackend> inner_;
    VtkdPortAccess io_{};
    bool open_ = false;
};

} // namespace velmora
