/*
 * Turns a CommandReport into one human-readable line: the command name, the frame when there is
 * one, the result, the outstanding ledger entries and then each problem.
 */
#include "host/runtime/CommandReport.h"

namespace quillet::host {

std::string CommandReport::Summary() const
{
    std::string line = command_name;
    // A frame of -1 marks a command other than RENDER, so no frame is printed.
    if (frame >= 0) {
        line += " frame " + std::to_string(frame);
    }
    line += result == PF_Err_NONE ? ": ok" : ": error " + std::to_string(result);
    if (!outstanding.empty()) {
        line += ", " + std::to_string(outstanding.size()) + " outstanding (";
        for (std::size_t i = 0; i < outstanding.size(); ++i) {
            // Entries are joined with "; ", giving "2 outstanding (a; b)".
            line += (i == 0 ? "" : "; ") + outstanding[i];
        }
        line += ")";
    }
    for (const std::string& problem : problems) {
        line += "; " + problem;
    }
    return line;
}

}  // namespace quillet::host
