#include "driver/PortDriver.h"

#include "core/Format.h"
#include "core/SystemCodes.h"
#include "driver/ScanFailure.h"

#include <cerrno>
#include <cstring>
#include <type_traits>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velmora {

CPortDriver::CPortDriver(IMessageBoxes& boxes) : boxes_(boxes) {}

CPortDriver::~CPortDriver() {
    if (IsOpen())
        Close();
}

void CPortDriver::SetBackend(std::unique_ptr<ICable> backend) {
    Close();
    backend_ = std::move(backend);
}

int CPortDriver::Open() {
    // Releases whatever an earlier attempt left behind before opening anew.
    Close();
    lastError_ = 0;
    if (!backend_) {
        lastError_ = kSysNoDevice; // no port back end chosen: nothing that could reach a port
        return 0;
    }
    uint32_t code = 0;
    if (backend_->Open(boxes_, code) && backend_->IsOpen())
        return 1;
    lastError_ = code;
    return 0;
}

void CPortDriver::Close() {
    if (backend_)
        backend_->Close();
}

bool CPortDriver::IsOpen() const {
    return backend_ && backend_->IsOpen();
}

bool CPortDriver::DeviceLost() const {
    return backend_ && backend_->DeviceLost();
}

void CPortDriver::ShowSystemError(uint32_t code) {
    if (code == 0)
        return;
    boxes_.ShowMessage(
        MessageBoxRequest{SystemErrorText(code), "Error", MsgIcon::Information, MsgButtons::Ok, false});
}

int CPortDriver::VtKdWritePort(uint32_t port, uint8_t value) {
    portError_ = 0;
    if (!IsOpen())
        return 0;
    PortIoRequest.Port = port;
    // Only the lowest byte of Value carries the data; the other three keep what they held.
    PortIoRequest.Value = (PortIoRequest.Value & 0xFFFFFF00u) | value;
    // As for a scan, the code this call returned decides, never the thread's errno.
    portError_ = backend_->SetPins(port, value);
    return PortRequestSucceeded() ? 1 : 0;
}

uint8_t CPortDriver::VtKdReadPort(uint32_t port) {
    portError_ = 0;
    if (!IsOpen())
        return 0;
    PortIoRequest.Port = port;
    uint8_t status = static_cast<uint8_t>(PortIoRequest.Value & 0xFFu);
    portError_ = backend_->SampleTdo(port, status);
    if (PortRequestSucceeded())
        PortIoRequest.Value = (PortIoRequest.Value & 0xFFFFFF00u) | status;
    return static_cast<uint8_t>(PortIoRequest.Value & 0xFFu);
}

bool CPortDriver::PortRequestSucceeded() {
    if (portError_ == 0)
        return true;
    ShowSystemError(portError_);
    return false;
}

bool CPortDriver::NeedsPortAddress() const {
    return !backend_ || backend_->OnParallelPort();
}

int CPortDriver::VtKdJtagDataReg(ScanBuffer& request) {
    // Port 0 names no port; a cable that is not on one needs none.
    if ((request.port == 0 && NeedsPortAddress()) || !IsOpen())
        return 0;
    // Success is decided on the code this scan returned, never on the thread's errno: errno is
    // not cleared by a good call, and a message box in between may have changed it.
    const uint32_t code = backend_->Scan(request.View());
    lastError_ = code;
    if (code == 0)
        return 1;
    ShowScanFailure(ScanStep::Scan, &request, code);
    return 0;
}

void CPortDriver::ShowScanFailure(ScanStep step, const ScanBuffer* request, uint32_t code) {
    const RequestCall call = backend_->LastCall();
    ScanFailure failure;
    failure.step = step;
    failure.instruction = request != nullptr && request->reg == ScanRegister::Instruction;
    failure.bitCount = request != nullptr ? request->bitCount : lastQueuedBits_;
    failure.code = code;
    failure.callReturned = call.returned;
    failure.callBytes = call.bytes;
    ShowScanRefused(boxes_, failure);
}

int CPortDriver::VtKdJtagQueue(ScanBuffer& request) {
    if ((request.port == 0 && NeedsPortAddress()) || !IsOpen())
        return 0;
    lastQueuedBits_ = request.bitCount;
    const uint32_t code = backend_->QueueScan(request.View());
    lastError_ = code;
    if (code == 0)
        return 1;
    ShowScanFailure(ScanStep::Queue, &request, code);
    return 0;
}

int CPortDriver::VtKdJtagFlush() {
    if (!IsOpen())
        return 1; // nothing can be queued on a closed driver: its scans failed when queued
    const uint32_t code = backend_->Flush();
    lastError_ = code;
    if (code == 0)
        return 1;
    ShowScanFailure(ScanStep::Flush, nullptr, code);
    return 0;
}

std::string SystemErrorText(uint32_t code) {
#if defined(_WIN32)
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = (length != 0 && text != nullptr) ? std::string(text, length) : std::string();
    if (text != nullptr)
        LocalFree(text);
    return result;
#else
    char buffer[256] = {};
    // The GNU strerror_r may return a static text instead of filling the buffer; the XSI one
    // returns 0 and fills it. Both are handled by looking at what came back.
    auto result = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if constexpr (std::is_same_v<decltype(result), char*>)
        return result != nullptr ? std::string(result) : std::string(buffer);
    else
        // NOLINTNEXTLINE(modernize-use-nullptr): `result` is the XSI int here; the GNU branch is the other
        return result == 0 ? std::string(buffer) : StrPrintf("Unknown error %u", code);
#endif
}

void LoadPortDriver(AppState& state, CPortDriver& driver, IMessageBoxes& boxes) {
    if (state.DriverLoaded) {
        if (!driver.DeviceLost())
            return;
        // A USB adapter that went away in use fails every request from then on; the user is told
        // to plug it in again and go on, so the next action that needs the port opens it anew.
        state.DriverLoaded = 0;
    }
    if (driver.Open() == 1) {
        state.DriverLoaded = 1;
        return;
    }
    // Not fatal: DriverLoaded stays 0 and the next action that needs the port tries again.
    boxes.ShowMessage(MessageBoxRequest{"Can not load VelmoraToolKernelDriver (VTKD)", "VelmoraTool",
                                        MsgIcon::Error, MsgButtons::Ok, true});
    ShowLastError(boxes, driver.LastErrorCode());
}

void ShowLastError(IMessageBoxes& boxes, uint32_t code) {
    if (code == 0)
        return;
    boxes.ShowMessage(MessageBoxRequest{SystemErrorText(code), "GetLastError returned", MsgIcon::Information,
                                        MsgButtons::Ok, true});
}

} // namespace velmora
