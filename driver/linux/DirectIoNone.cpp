// Systems without x86 port instructions: the direct back end reports that it does not exist.
#include "driver/linux/DirectIoBackend.h"

namespace velmora {

std::shared_ptr<IPortIo> MakeSystemPortIo() {
    return nullptr;
}

bool DirectIoAvailable() {
    return false;
}

} // namespace velmora
