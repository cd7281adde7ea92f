#include "driver/RecordingBackend.h"

#include "driver/PortRequest.h"

namespace velmora {

RecordingBackend::RecordingBackend() : io_{&WriteThunk, &ReadThunk, this} {}

RecordingBackend::RecordingBackend(std::unique_ptr<IPortBackend> inner) : RecordingBackend() {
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

uint32_t RecordingBackend::Perform(uint32_t requestCode, void* record, size_t size) {
    requestCodes.push_back(requestCode);
    if (requestCodes.size() > failFrom && requestError != 0)
        return requestError;
    if (requestCode == IOCTL_VTKD_JTAG_SCAN && scanError != 0)
        return scanError;
    return ServePortRequest(io_, requestCode, record, size);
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

size_t RecordingBackend::WriteCount() const { return WrittenBytes().size(); }

size_t RecordingBackend::ReadCount() const { return accesses.size() - WriteCount(); }

void RecordingBackend::ClearLog() {
    accesses.clear();
    requestCodes.clear();
}

void RecordingBackend::WriteThunk(void* context, uint32_t port, uint8_t value) {
    static_cast<RecordingBackend*>(context)->Write(port, value);
}

uint8_t RecordingBackend::ReadThunk(void* context, uint32_t port) {
    return static_cast<RecordingBackend*>(context)->Read(port);
}

void RecordingBackend::Write(uint32_t port, uint8_t value) {
    accesses.push_back({PortAccess::Kind::Write, port, value});
    if (inner_) {
        PortIoRequest r{port, value};
        inner_->Perform(IOCTL_VTKD_WRITE_PORT, &r, sizeof r);
    }
}

uint8_t RecordingBackend::Read(uint32_t port) {
    uint8_t value = 0xFF; // nothing attached: status lines float high
    if (inner_) {
        PortIoRequest r{port, 0};
        inner_->Perform(IOCTL_VTKD_READ_PORT, &r, sizeof r);
        value = static_cast<uint8_t>(r.Value & 0xFFu);
    } else if (readValue) {
        value = readValue(port);
    }
    accesses.push_back({PortAccess::Kind::Read, port, value});
    return value;
}

} // namespace velmora
