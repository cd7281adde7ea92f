#include "driver/ftdi/FtdiUsb.h"

namespace velmora {

FtdiChip FtdiChipFromRelease(uint16_t bcdDevice) {
    switch (bcdDevice & 0xFF00u) {
    case 0x0500:
        return FtdiChip::Ft2232C;
    case 0x0700:
        return FtdiChip::Ft2232H;
    case 0x0800:
        return FtdiChip::Ft4232H;
    case 0x0900:
        return FtdiChip::Ft232H;
    default:
        return FtdiChip::Other;
    }
}

const char* FtdiChipName(FtdiChip chip) {
    switch (chip) {
    case FtdiChip::Ft2232C:
        return "FT2232C/D";
    case FtdiChip::Ft2232H:
        return "FT2232H";
    case FtdiChip::Ft4232H:
        return "FT4232H";
    case FtdiChip::Ft232H:
        return "FT232H";
    case FtdiChip::Other:
        break;
    }
    return "FTDI chip without MPSSE";
}

size_t FtdiReceiveBufferBytes(FtdiChip chip) {
    switch (chip) {
    case FtdiChip::Ft2232H:
    case FtdiChip::Ft4232H:
        return 4096;
    case FtdiChip::Ft232H:
        return 1024;
    case FtdiChip::Ft2232C:
        return 384;
    case FtdiChip::Other:
        break;
    }
    return 0;
}

bool FtdiIsHighSpeed(FtdiChip chip) {
    return chip == FtdiChip::Ft2232H || chip == FtdiChip::Ft4232H || chip == FtdiChip::Ft232H;
}

int FtdiMpsseChannels(FtdiChip chip) {
    switch (chip) {
    case FtdiChip::Ft2232H:
    case FtdiChip::Ft4232H:
        return 2;
    case FtdiChip::Ft232H:
    case FtdiChip::Ft2232C:
        return 1;
    case FtdiChip::Other:
        break;
    }
    return 0;
}

bool FtdiHasHighByte(FtdiChip chip) {
    return chip != FtdiChip::Ft4232H && chip != FtdiChip::Other;
}

} // namespace velmora
