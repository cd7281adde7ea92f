#pragma once
// The program's one state object. Everything the original design kept in globals lives here;
// it is created once by the program (or once per test) and passed by reference.

#include "core/Job.h"

#include <cstdint>
#include <string>

namespace velmora {

struct AppState {
    JobList jobList;
    uint8_t IsExecuting = 0;              // 1 while a run of the job list is in progress
    uint32_t PortAddress = 0;             // parallel-port base address, 0 = not configured
    std::string ModelCode;                // only "9F04" lets a run start
    std::string StartDirectory;           // working directory at start, ends in the path separator
    std::string SettingsPath;             // StartDirectory + "VelmoraTool.ini"
    uint8_t TrstLevel = 1;                // level driven on nTRST by the bit-banged operations
    uint8_t DriverLoaded = 0;             // 1 once the port-access back end is open
    std::string AppTitle = "VelmoraTool"; // program file name without extension: default caption
};

} // namespace velmora
