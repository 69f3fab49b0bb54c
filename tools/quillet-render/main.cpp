// quillet-render: renders scenes through the effect modules (CommandLine.h).
#include "tools/quillet-render/CommandLine.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return quillet::cli::RunCommandLine(args, std::cout, std::cerr);
}
