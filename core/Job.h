#pragma once
// The Job record and the JobList table: plain fixed-size data, copied by value.
// The operations on them (append, replace, remove, row texts, pre-run checks) live in jobs/.

#include <cstdint>

namespace velmora {

enum : uint8_t { DirRead = 1, DirWrite = 2 };
enum : uint8_t { IcFlashU202 = 1, IcFlashU203 = 2, IcEeprom = 3 };
enum : uint8_t { StatusTodo = 1, StatusRunning = 2, StatusFinished = 3, StatusAborted = 4 };

// Filename holds at most 299 characters, always terminated. Characters, not bytes: a name is
// UTF-8 (up to 4 bytes a character), and a job list written in an 8-bit code page, one byte a
// character, must load whole whatever its letters.
constexpr int kFilenameCharacters = 299;
constexpr int kFilenameSize = kFilenameCharacters * 4 + 1;
constexpr int kJobListCapacity = 100;

struct Job {
    uint8_t Dir = 0;       // 1 read (chip to file), 2 write (file to chip)
    uint8_t Ic = 0;        // 1 flash U202, 2 flash U203, 3 I2C EEPROM
    uint32_t Start = 0;    // first byte within the chip
    uint32_t Len = 0;      // number of bytes
    uint32_t RemBytes = 0; // bytes still to transfer
    uint32_t RemSec = 0;   // estimated seconds remaining, 0 = no estimate
    uint8_t JobStatus = StatusTodo;
    char Filename[kFilenameSize] = {};
};

struct JobList {
    Job Jobs[kJobListCapacity];
    int32_t Count = 0; // jobs 0 .. Count-1 are in use, in run order
};

} // namespace velmora
