// velmora: the command-line front end of VelmoraTool.
#include "cli/Commands.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    return velmora::cli::VelmoraMain(std::vector<std::string>(argv + 1, argv + argc), argc > 0 ? argv[0] : "velmora");
}
