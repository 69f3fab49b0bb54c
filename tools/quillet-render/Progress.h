// A one-line progress bar for long renders, shown only on a terminal so that
// logs and pipes get no control characters.
#pragma once

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>

namespace quillet::cli {

/// True when `stream` is an interactive terminal.
bool IsTerminal(std::FILE* stream);

class ProgressBar {
public:
    /// Draws nothing unless `enabled`.
    ProgressBar(int total, std::ostream& out, bool enabled);
    /// Text drawn after the count, e.g. why fewer frames run at once than
    /// there are threads.
    void SetNote(std::string note);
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
    std::string note_;
    std::size_t drawn_length_ = 0;  // 0: nothing on the line
    std::chrono::steady_clock::time_point last_draw_{};
};

/// "[#########...........]  12/40 frames" for `done` of `total`, `width`
/// characters of bar.
std::string ProgressLine(int done, int total, int width);

}  // namespace quillet::cli
