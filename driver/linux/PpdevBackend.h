#pragma once
// Port access through the kernel's ppdev interface (/dev/parportN). Open finds the port whose
// base address is PortAddress among the ports the kernel publishes (or opens the device the user
// named), checks that it is a ppdev device, registers exclusively and claims the port; Close
// releases it. Each port access is exactly one ioctl: PPWDATA for the data register, PPRSTATUS
// for the status register (the raw register byte, TDO on bit 4).
//
// Exclusive registration (PPEXCL before PPCLAIM) means the claim fails at once with ENXIO when
// another driver such as lp sits on the port; a shared claim would instead sleep until the
// printer driver lets go, which would hang the program.

#include "core/AppState.h"
#include "driver/linux/LinuxSys.h"
#include "driver/linux/RegisterBackend.h"

#include <memory>
#include <string>

namespace velmora {

// ppdev's character-device major number (PP_MAJOR); minor N is port parportN.
constexpr unsigned kPpdevMajor = 99;

class PpdevBackend : public RegisterBackend {
public:
    // The port is found by state.PortAddress, read afresh at every Open.
    PpdevBackend(std::shared_ptr<ILinuxSys> sys, const AppState& state);
    // The named device (e.g. /dev/parport1, for a card whose address the kernel does not
    // publish); requests must then carry state.PortAddress as the port's address.
    PpdevBackend(std::shared_ptr<ILinuxSys> sys, const AppState& state, std::string devicePath);
    ~PpdevBackend() override;

    PpdevBackend(const PpdevBackend&) = delete;
    PpdevBackend& operator=(const PpdevBackend&) = delete;

    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    std::string Describe() const override;

protected:
    uint32_t Base() const override { return base_; }
    int WriteRegister(PortRegister reg, uint8_t value) override;
    int ReadRegister(PortRegister reg, uint8_t& value) override;

private:
    bool Fail(IMessageBoxes& boxes, uint32_t& errorCode, uint32_t code, const std::string& text);
    std::string Where(const std::string& device, uint32_t base) const;

    std::shared_ptr<ILinuxSys> sys_;
    const AppState& state_;
    std::string namedDevice_; // empty: find the port by its address
    std::string device_;      // the device open now
    uint32_t base_ = 0;
    int fd_ = -1;
};

} // namespace velmora
