// quillet-render: renders scenes through the effect modules (CommandLine.h).
#include "tools/quillet-render/CommandLine.h"
#include "tools/quillet-render/StandardStreams.h"

#include <csignal>
#include <iostream>

int main(int argc, char** argv)
{
    // First of all: no file opened later may land on a closed stdout or
    // stderr and receive the messages written there.
    quillet::cli::ReserveClosedStandardStreams();
#if !defined(_WIN32)
    // A closed pipe on stdout or stderr is a write error like any other,
    // reported in the exit status, not a signal that ends the process halfway
    // through writing a frame.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit (ulimit -f): the write that passes it fails
    // with EFBIG, and the frame is reported and its temporary file deleted,
    // rather than the process being killed with the file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    return quillet::cli::RunCommandLine(args, std::cout, std::cerr);
}
