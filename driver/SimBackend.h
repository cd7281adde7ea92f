#pragma once
// The cable over a simulated box: Open opens the box folder, the pin writes and TDO reads reach
// the box's port I/O and the scan walks its TAP through VtkdJtagScan, one port access per line
// change, exactly as a driver does on a real port. Close writes the box back and closes it.

#include "driver/Cable.h"
#include "sim/SimBox.h"
#include "vtkd/kernel/vtkd_scan.h"

#include <memory>
#include <string>

namespace velmora {

class SimBackend : public ICable {
public:
    explicit SimBackend(std::string folder);
    ~SimBackend() override;

    // Fails with kSysFileNotFound when the folder does not exist and kSysInvalidParameter when it is not a
    // box, after a box (caption "Error", no owner) that names the folder, the reason and what to do; with
    // kSysBusy when another run has the box open, after a box that names that run's process id.
    bool Open(IMessageBoxes& boxes, uint32_t& errorCode) override;
    void Close() override;
    bool IsOpen() const override { return box_ != nullptr; }
    // An image cut short by another program while the box is open (sim::Box::LostImage): the
    // request that found it shows a box (caption "Error") naming the image and fails with
    // kSysIoError, as does every request after it until the box is opened again.
    bool DeviceLost() const override { return box_ != nullptr && lost_ != 0; }
    // The box's port I/O at `port`: a box answers only at its own port address (Box.ini).
    uint32_t SetPins(uint32_t port, uint8_t pins) override;
    uint32_t SampleTdo(uint32_t port, uint8_t& status) override;
    uint32_t Scan(const JtagScan& scan) override;
    std::string Describe() const override;
    // The open box's images, its Box.ini and its trace (compared by file identity).
    std::string FileInUse(const std::string& path) const override;

    // The open box (nullptr when closed), for tests that look at its counters and rules.
    sim::Box* Box() const { return box_.get(); }
    const std::string& Folder() const { return folder_; }

private:
    // kSysBadHandle when closed, the lost code after a lost image, else 0.
    uint32_t Refused() const;
    // `code`, unless the call found an image cut short: then the box that says so, and kSysIoError.
    uint32_t Checked(uint32_t code);
    static void WriteThunk(void* context, uint32_t port, uint8_t value);
    static uint8_t ReadThunk(void* context, uint32_t port);

    std::string folder_;
    std::unique_ptr<sim::Box> box_;
    IMessageBoxes* boxes_ = nullptr; // those of the Open, for the message of a lost image
    uint32_t lost_ = 0;
    VtkdPortAccess io_{};
};

} // namespace velmora
