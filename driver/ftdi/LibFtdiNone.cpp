// A build without libftdi1: the FTDI back end exists but says that it cannot reach an adapter.
#include "driver/ftdi/FtdiUsb.h"

namespace velmora {

std::unique_ptr<IFtdiUsb> MakeLibFtdiUsb() {
    return nullptr;
}

} // namespace velmora
