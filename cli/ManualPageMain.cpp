// velmora-manual-page OUT: writes the manual page of velmora to OUT (used by the build).
#include "cli/ManualPage.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora-manual-page OUT\n");
        return 2;
    }
    const std::string page = velmora::cli::ManualPage();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "velmora-manual-page: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
