/*
 * Draws a progress bar on one terminal line and redraws it in place with a carriage return,
 * blanking whatever a longer earlier line left behind. Advance throttles redraws, and Finish
 * erases the line so later messages start at the beginning of the line.
 */
#include "tools/quillet-render/Progress.h"

#include <string>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace quillet::cli {

bool IsTerminal(std::FILE* stream)
{
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

std::string ProgressLine(int done, int total, int width)
{
    // The product is computed in long long so width × done cannot overflow an int: 12 of 40 at
    // width 30 fills 9 cells. A total of 0 shows a full bar.
    const int filled = total > 0 ? static_cast<int>(static_cast<long long>(width) * done / total) : width;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "] " + std::to_string(done) + "/" +
           std::to_string(total) + " frames";
}

ProgressBar::ProgressBar(int total, std::ostream& out, bool enabled)
    : total_(total), out_(out), enabled_(enabled)
{
}

void ProgressBar::SetNote(std::string note)
{
    note_ = std::move(note);
}

void ProgressBar::Advance()
{
    ++done_;
    const auto now = std::chrono::steady_clock::now();
    // The last frame always draws despite the 100 ms throttle, so the final count is shown.
    if (done_ == total_ || now - last_draw_ >= std::chrono::milliseconds(100)) {
        last_draw_ = now;
        Draw();
    }
}

void ProgressBar::Draw()
{
    if (!enabled_) {
        return;
    }
    const std::string line = ProgressLine(done_, total_, 30) + (note_.empty() ? "" : ", " + note_);
    // Blanks over the end of a longer line drawn before.
    const std::size_t blanks = drawn_length_ > line.size() ? drawn_length_ - line.size() : 0;
    out_ << '\r' << line << std::string(blanks, ' ') << std::flush;
    drawn_length_ = line.size();
}

void ProgressBar::Finish()
{
    if (enabled_ && drawn_length_ > 0) {
        // Finish overwrites the bar with blanks and returns to the first column, so the next
        // message starts at the beginning of an empty line.
        out_ << '\r' << std::string(drawn_length_, ' ') << '\r' << std::flush;
        drawn_length_ = 0;
    }
}

}  // namespace quillet::cli
