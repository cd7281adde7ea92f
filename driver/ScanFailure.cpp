#include "driver/ScanFailure.h"

#include "core/Format.h"
#include "core/WindowInterfaces.h"
#include "driver/FatalExit.h"
#include "driver/PortDriver.h"

namespace velmora {

void ShowScanRefused(IMessageBoxes& driverBoxes, const ScanFailure& failure) {
    if (failure.code == 0)
        return;
    driverBoxes.ShowMessage(MessageBoxRequest{StrPrintf("2BufferLen: %d", static_cast<int>(failure.bitCount)),
                                              "DEBUG", MsgIcon::None, MsgButtons::Ok, false});
    driverBoxes.ShowMessage(MessageBoxRequest{
        StrPrintf("VtKdJtagDataReg DeviceIoControl returned: %d / retBytes: %d / lasterror: %X hex.",
                  failure.callReturned, static_cast<int>(failure.callBytes), failure.code),
        "DEBUG", MsgIcon::None, MsgButtons::Ok, false});
    driverBoxes.ShowMessage(MessageBoxRequest{SystemErrorText(failure.code), "Error", MsgIcon::Information,
                                              MsgButtons::Ok, false});
}

void ScanFailed(IMessageBoxes& boxes, const ScanFailure& failure, const LeftOnBox& leftOnBox) {
    boxes.Show("JtagDrFast (Kernel) returned ERROR");
    const std::string message =
        failure.instruction ? "JtagDrFast (IR) returned ERROR" : "JtagDrFast returned ERROR";
    // The program ends at this box: the last chance to say what a flash write leaves erased.
    boxes.Show(leftOnBox ? leftOnBox(message) : message);
    FatalExit(1);
}

} // namespace velmora
