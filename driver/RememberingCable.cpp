#include "driver/RememberingCable.h"

#include "core/Format.h"
#include "core/WindowInterfaces.h"
#include "platform/Ini.h"

namespace velmora {

namespace {

class RememberingCable : public ICable {
public:
    RememberingCable(std::unique_ptr<ICable> inner, std::string section, std::string key, std::string value,
                     std::string settingsPath)
        : inner_(std::move(inner)), section_(std::move(section)), key_(std::move(key)),
          value_(std::move(value)), settingsPath_(std::move(settingsPath)) {}

    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override {
        if (!inner_->Open(boxes, errorCode))
            return false;
        if (!remembered_ && inner_->IsOpen()) {
            remembered_ = true;
            if (!WritePrivateProfileString(section_.c_str(), key_.c_str(), value_.c_str(), settingsPath_))
                boxes.Show(
                    StrPrintf(
                        "The port access could not be remembered in %s; it is used for this start only.",
                        settingsPath_.c_str()),
                    {}, MsgIcon::Warning);
        }
        return true;
    }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    bool DeviceLost() const override { return inner_->DeviceLost(); }
    bool OnParallelPort() const override { return inner_->OnParallelPort(); }
    uint32_t SetPins(uint32_t port, uint8_t pins) override { return inner_->SetPins(port, pins); }
    uint32_t SampleTdo(uint32_t port, uint8_t& status) override { return inner_->SampleTdo(port, status); }
    uint32_t Scan(const JtagScan& scan) override { return inner_->Scan(scan); }
    RequestCall LastCall() const override { return inner_->LastCall(); }
    uint32_t QueueScan(const JtagScan& scan) override { return inner_->QueueScan(scan); }
    uint32_t Flush() override { return inner_->Flush(); }
    std::string Describe() const override { return inner_->Describe(); }
    std::string FileInUse(const std::string& path) const override { return inner_->FileInUse(path); }

private:
    std::unique_ptr<ICable> inner_;
    std::string section_;
    std::string key_;
    std::string value_;
    std::string settingsPath_;
    bool remembered_ = false;
};

} // namespace

std::unique_ptr<ICable> RememberOnFirstOpen(std::unique_ptr<ICable> cable, std::string section,
                                            std::string key, std::string value, std::string settingsPath) {
    return std::make_unique<RememberingCable>(std::move(cable), std::move(section), std::move(key),
                                              std::move(value), std::move(settingsPath));
}

} // namespace velmora
