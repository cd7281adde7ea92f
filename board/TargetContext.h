#pragma once
// Everything the target operations and the four job routines reach: the program's state, the
// port driver and the main window's narrow interfaces. The main window (or the command line)
// fills one and passes it by reference; tests fill it with a RecordingWindow and a test clock.

#include "board/DebugTrace.h"
#include "board/TargetFiles.h"
#include "core/AppState.h"
#include "core/WindowInterfaces.h"
#include "driver/PortDriver.h"
#include "jtag/Exchange.h"

#include <array>
#include <cstdint>

namespace velmora {

// The exchanges' part (jtag/Exchange.h): state (JobList, PortAddress), driver, the main window's
// boxes, and queueWrites while a QueuedWrites lives.
struct TargetContext : JtagContext {
    TargetContext(AppState& programState, CPortDriver& portDriver, IMessageBoxes& mainBoxes,
                  IStatusLine& statusLine, IMessagePump& messagePump, IJobListView& jobView,
                  ITickCounter& tickCounter, DebugTrace* traceSink = nullptr,
                  IFileSystem* fileSystem = nullptr)
        : JtagContext(programState, portDriver, mainBoxes), status(statusLine), pump(messagePump),
          view(jobView), ticks(tickCounter), trace(traceSink), files(fileSystem) {}

    // A failed exchange's last box names the sectors a flash write leaves erased
    // (WithSectorsLeftErased).
    std::string WithWhatIsLeft(const std::string& message) const override;

    IStatusLine& status;          // the flash write job's activity texts
    IMessagePump& pump;           // drained at the job routines' fixed intervals
    IJobListView& view;           // the job rows
    ITickCounter& ticks;          // time estimates and the erase time-out
    DebugTrace* trace = nullptr;  // null: trace lines are discarded
    IFileSystem* files = nullptr; // null: the real files and heap (StdFileSystem)
    // After programming, a flash write reads back every sector it erased and compares it with
    // the file (on unless the user chose otherwise: velmora --no-verify).
    bool verifyFlashWrites = true;
    // The read jobs' images are only compared with a file and then deleted (velmora verify): a
    // warning about what was read names no file that will not be there.
    bool readsToCompare = false;
    // The box's state as the flash writes of this program left it: for U202 (index 0) and U203,
    // bit i set while sector i has been erased and not yet completely programmed (the write
    // stopped part way, or its read-back found the sector different). A later write that
    // programs the sector clears the bit.
    std::array<uint64_t, 2> sectorsLeftErased{};
    // While a flash write reads back what it programmed: the chip (0 U202, 1 U203), else -1. A
    // failed exchange then says that programming had finished and only the check was cut short.
    int readingBack = -1;
};

// Formats one trace line and hands it to the context's sink; does nothing without a receiver.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void TraceLine(TargetContext& ctx, const char* format, ...);
// The context's file system, or the real one.
IFileSystem& FilesOf(TargetContext& ctx);

} // namespace velmora
