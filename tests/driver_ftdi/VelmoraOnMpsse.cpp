// velmora as the user runs it, with one thing changed: the USB side of the FTDI back end is the
// MPSSE engine model wired to the simulated box in $VELMORA_MPSSE_BOX, so that
// `velmora --port-access ftdi... COMMAND` (or a PortAccess=ftdi... remembered in the settings)
// drives that box. Other port accesses work as in velmora. The adapter is arranged through:
//   VELMORA_MPSSE_CHIP          FT232H, FT2232H (the default) or FT4232H
//   VELMORA_MPSSE_TRST_WIRE     the adapter line the cable's nTRST wire is on (default 4; -1: none)
//   VELMORA_MPSSE_UNPLUG_AFTER  the adapter is gone after taking this many command bytes
// When the command has ended the box is closed, which writes its counters and any broken bus
// rule to its Box.ini (velmora sim show prints them).

#include "BoxOnMpsse.h"
#include "cli/Commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace velmora;
    const char* folder = std::getenv("VELMORA_MPSSE_BOX");
    if (!folder) {
        std::fprintf(stderr, "velmora_on_mpsse: set VELMORA_MPSSE_BOX to a simulated box's folder\n");
        return 126;
    }
    const char* chipName = std::getenv("VELMORA_MPSSE_CHIP");
    const std::string chipText = chipName ? chipName : "FT2232H";
    const FtdiChip chip = chipText == "FT232H"    ? FtdiChip::Ft232H
                          : chipText == "FT4232H" ? FtdiChip::Ft4232H
                                                  : FtdiChip::Ft2232H;
    const char* wire = std::getenv("VELMORA_MPSSE_TRST_WIRE");
    test::BoxOnMpsse adapter(chip, wire ? std::atoi(wire) : 4);
    if (const char* unplug = std::getenv("VELMORA_MPSSE_UNPLUG_AFTER")) {
        const uint64_t bytes = std::strtoull(unplug, nullptr, 10);
        adapter.arrange = [bytes](test::MpsseEngine& engine) { engine.unplugAfterBytes = bytes; };
    }
    std::string error;
    if (!adapter.Open(folder, error)) {
        std::fprintf(stderr, "velmora_on_mpsse: %s\n", error.c_str());
        return 126;
    }
    const int code = cli::VelmoraMain(std::vector<std::string>(argv + 1, argv + argc), "velmora",
                                      [&adapter](const BackendChoice& choice, const AppState& state) {
                                          return MakeBackend(choice, state, adapter.Factory());
                                      });
    adapter.Close();
    return code;
}
