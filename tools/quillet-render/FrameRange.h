// The --frames option: which comp frames to render.
#pragma once

#include <stdexcept>
#include <string>

namespace quillet::cli {

struct FrameRange {
    int first = 0;
    int last = 0;  // inclusive
    int Count() const { return last - first + 1; }
};

/// Thrown with a message that quotes the text and says what is expected.
class FrameRangeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// "A:B" (A <= B) or "A" (one frame); frames are counted from 0. Throws
/// FrameRangeError.
FrameRange ParseFrameRange(const std::string& text);

/// Checks that `range` lies within a composition of `frame_count` frames.
/// Throws FrameRangeError.
void CheckFrameRange(const FrameRange& range, int frame_count);

}  // namespace quillet::cli
