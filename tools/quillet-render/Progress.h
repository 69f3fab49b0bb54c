// A one-line progress bar for long renders, shown only on a terminal so that
// logs and pipes get no control characters.
#pragma once

#include <chrono>
#include <cstdio>
#include <ostream>

namespace quillet::cli {

/// True when `stream` is an interactive terminal.
bool IsTerminal(std::FILE* stream);

class ProgressBar {
public:
    /// Draws nothing unless `enabled`.
    ProgressBar(int total, std::ostream& out, bool enabled);
    /// One more frame done; redraws at most every 100 ms (and at the end).
    void Advance();
    /// Clears the bar's line.
    void Finish();

    int done() const { return done_; }

private:
    void Draw();

    int total_;
    int done_ = 0;
    std::ostream& out_;
    bool enabled_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
};

/// "[#########...........]  12/40 frames" for `done` of `total`, `width`
/// characters of bar.
std::string ProgressLine(int done, int total, int width);

}  // namespace quillet::cli
