#include "driver/RecordingBackend.h"

#include "driver/ScanWalk.h"

namespace velmora {

RecordingBackend::RecordingBackend() : io_{&WriteThunk, &ReadThunk, this} {}

RecordingBackend::RecordingBackend(std::unique_ptr<ICable> inner) : RecordingBackend() {
    inner_ = std::move(inner);
}

bool RecordingBackend::Open(IMessageBoxes& boxes, uint32_t& errorCode) {
    ++opens;
    errorCode = 0;
    if (openError != 0) {
        errorCode = openError;
        return false;
    }
    if (inner_ && !inner_->Open(boxes, errorCode))
        return false;
    open_ = true;
    return true;
}

void RecordingBackend::Close() {
    ++closes;
    if (inner_)
        inner_->Close();
    open_ = false;
}

uint32_t RecordingBackend::Scripted(CableCall call) {
    calls.push_back(call);
    if (calls.size() > failFrom && requestError != 0)
        return requestError;
    if (call == CableCall::Scan && scanError != 0)
        return scanError;
    return 0;
}

uint32_t RecordingBackend::SetPins(uint32_t port, uint8_t pins) {
    if (const uint32_t code = Scripted(CableCall::SetPins))
        return code;
    Write(port, pins);
    return 0;
}

uint32_t RecordingBackend::SampleTdo(uint32_t port, uint8_t& status) {
    if (const uint32_t code = Scripted(CableCall::SampleTdo))
        return code;
    status = Read(port);
    return 0;
}

uint32_t RecordingBackend::Scan(const JtagScan& scan) {
    if (const uint32_t code = Scripted(CableCall::Scan))
        return code;
    return WalkScan(io_, scan);
}

std::string RecordingBackend::Describe() const {
    return inner_ ? "recording " + inner_->Describe() : std::string("recording port");
}

std::vector<uint8_t> RecordingBackend::WrittenBytes() const {
    std::vector<uint8_t> bytes;
    for (const auto& a : accesses)
        if (a.kind == PortAccess::Kind::Write)
            bytes.push_back(a.value);
    return bytes;
}

size_t RecordingBackend::WriteCount() const {
    return WrittenBytes().size();
}

size_t RecordingBackend::ReadCount() const {
    return accesses.size() - WriteCount();
}

void RecordingBackend::ClearLog() {
    accesses.clear();
    calls.clear();
}

void RecordingBackend::WriteThunk(void* context, uint32_t port, uint8_t value) {
    static_cast<RecordingBackend*>(context)->Write(port, value);
}

uint8_t RecordingBackend::ReadThunk(void* context, uint32_t port) {
    return static_cast<RecordingBackend*>(context)->Read(port);
}

void RecordingBackend::Write(uint32_t port, uint8_t value) {
    accesses.push_back({PortAccess::Kind::Write, port, value});
    if (inner_)
        inner_->SetPins(port, value);
}

uint8_t RecordingBackend::Read(uint32_t port) {
    uint8_t value = 0xFF; // nothing attached: status lines float high
    if (inner_) {
        value = 0;
        inner_->SampleTdo(port, value);
    } else if (readValue) {
        value = readValue(port);
    }
    accesses.push_back({PortAccess::Kind::Read, port, value});
    return value;
}

} // namespace velmora
