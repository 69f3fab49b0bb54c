// quillet-render: renders scenes through the effect modules (CommandLine.h).
#include "tools/quillet-render/CommandLine.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv)
{
#if !defined(_WIN32)
    // A closed pipe on stdout or stderr is a write error like any other,
    // reported in the exit status, not a signal that ends the process halfway
    // through writing a frame.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    return quillet::cli::RunCommandLine(args, std::cout, std::cerr);
}
