#include "driver/SimBackend.h"

#include "core/Format.h"
#include "core/SystemCodes.h"
#include "core/WindowInterfaces.h"
#include "driver/ScanWalk.h"

#include <filesystem>
#include <system_error>

namespace velmora {

SimBackend::SimBackend(std::string folder) : folder_(std::move(folder)), io_{&WriteThunk, &ReadThunk, this} {}

SimBackend::~SimBackend() {
    Close();
}

bool SimBackend::Open(IMessageBoxes& boxes, uint32_t& errorCode) {
    Close();
    errorCode = 0;
    lost_ = 0;
    std::string error;
    bool inUse = false;
    box_ = sim::Box::Open(folder_, error, &inUse);
    if (box_) {
        boxes_ = &boxes;
        return true;
    }
    if (inUse) {
        errorCode = kSysBusy;
        boxes.ShowMessage(MessageBoxRequest{
            error +
                "\nA simulated box serves one run at a time: wait until that run has ended, or end it, then "
                "try again.",
            "Error", MsgIcon::Error, MsgButtons::Ok, false});
        return false;
    }
    std::error_code ec;
    const bool exists = std::filesystem::is_directory(folder_, ec);
    errorCode = exists ? kSysInvalidParameter : kSysFileNotFound;
    boxes.ShowMessage(MessageBoxRequest{
        StrPrintf(
            "Cannot open the simulated box in \"%s\": %s\nCreate a box in that folder or choose another one.",
            folder_.c_str(),
            error.empty() ? (exists ? "not a box folder" : "no such folder") : error.c_str()),
        "Error", MsgIcon::Error, MsgButtons::Ok, false});
    return false;
}

void SimBackend::Close() {
    if (!box_)
        return;
    box_->Close();
    box_.reset();
    boxes_ = nullptr;
    lost_ = 0;
}

uint32_t SimBackend::SetPins(uint32_t port, uint8_t pins) {
    if (const uint32_t code = Refused())
        return code;
    box_->WritePort(port, pins);
    return Checked(0);
}

uint32_t SimBackend::SampleTdo(uint32_t port, uint8_t& status) {
    if (const uint32_t code = Refused())
        return code;
    const uint8_t value = box_->ReadPort(port);
    const uint32_t code = Checked(0);
    if (code == 0)
        status = value;
    return code;
}

uint32_t SimBackend::Scan(const JtagScan& scan) {
    if (const uint32_t code = Refused())
        return code;
    return Checked(WalkScan(io_, scan));
}

uint32_t SimBackend::Refused() const {
    if (!box_)
        return kSysBadHandle;
    return lost_;
}

uint32_t SimBackend::Checked(uint32_t code) {
    if (box_->LostImage() == nullptr)
        return code;
    // Another program cut an image short under the box: what this call captured is not the
    // chip's, and whatever the job wrote since is not in the file. Every call fails from here.
    lost_ = kSysIoError;
    if (boxes_)
        boxes_->ShowMessage(MessageBoxRequest{
            StrPrintf(
                "The image %s of the simulated box in %s was cut short by another program while the box was "
                "in use (truncated, or copied over).\nThe run stops here: nothing more reaches the box. "
                "Restore the image (or create the box again), then start the job again.",
                box_->LostImage(), folder_.c_str()),
            "Error", MsgIcon::Error, MsgButtons::Ok, false});
    return lost_;
}

std::string SimBackend::Describe() const {
    return "simulated box in " + folder_;
}

std::string SimBackend::FileInUse(const std::string& path) const {
    if (!box_)
        return {};
    const std::string role = box_->FileRole(path);
    return role.empty() ? std::string()
                        : StrPrintf("the %s of the simulated box in %s", role.c_str(), folder_.c_str());
}

void SimBackend::WriteThunk(void* context, uint32_t port, uint8_t value) {
    static_cast<SimBackend*>(context)->box_->WritePort(port, value);
}

uint8_t SimBackend::ReadThunk(void* context, uint32_t port) {
    return static_cast<SimBackend*>(context)->box_->ReadPort(port);
}

} // namespace velmora
