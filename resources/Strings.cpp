#include "resources/Strings.h"

#include "resources/ResourceIds.h"

namespace velmora::res {

std::string LoadStringResource(int id) {
    switch (id) {
    case IDS_ABOUTBOX:
        return "&About VelmoraTool...";
    default:
        return {};
    }
}

const char* const kAboutText = "VelmoraTool\r\n"
                               "\r\n"
                               "version 1.00 (2003-01-12)\r\n"
                               "\r\n"
                               "This tool is able to read/write the flash/I2C-EEPROM\r\n"
                               "inside the NEC-based PACE2500N.";

} // namespace velmora::res
