/*
 * Turns the --frames text into a first and last frame, accepting only one number or two numbers
 * around a colon, and later checks that range against the composition's frame count. Both report
 * failures by throwing FrameRangeError.
 */
#include "tools/quillet-render/FrameRange.h"

#include <cctype>
#include <limits>

namespace quillet::cli {

namespace {

const char* const kExpected = "expected A:B or A, with frame numbers from 0 and A <= B";

bool ParseFrameNumber(const std::string& digits, int* out)
{
    // At most 9 digits keeps the value below 1,000,000,000, which fits in an int, so std::stoi
    // cannot throw out_of_range.
    if (digits.empty() || digits.size() > 9) {
        return false;
    }
    for (char c : digits) {
        // Signs, spaces and any other character fail here, so "-1" and " 3" are refused.
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    *out = std::stoi(digits);
    return true;
}

}  // namespace

FrameRange ParseFrameRange(const std::string& text)
{
    // This is declared to return FrameRange only so that each failing branch can be written as
    // return fail(). It always throws.
    const auto fail = [&text]() -> FrameRange {
        throw FrameRangeError("--frames \"" + text + "\": " + kExpected);
    };
    const std::size_t colon = text.find(':');
    FrameRange range;
    if (colon == std::string::npos) {
        if (!ParseFrameNumber(text, &range.first)) {
            return fail();
        }
        range.last = range.first;
        return range;
    }
    // The text is split at the first colon only. In "1:2:3" the right part "2:3" fails the digit
    // check, and "5:3" fails on order.
    if (!ParseFrameNumber(text.substr(0, colon), &range.first) ||
        !ParseFrameNumber(text.substr(colon + 1), &range.last) || range.last < range.first) {
        return fail();
    }
    return range;
}

void CheckFrameRange(const FrameRange& range, int frame_count)
{
    if (range.first < 0 || range.last >= frame_count || range.last < range.first) {
        throw FrameRangeError("--frames " + std::to_string(range.first) + ":" + std::to_string(range.last) +
                              ": the composition has " + std::to_string(frame_count) + " frames (0 to " +
                              std::to_string(frame_count - 1) + ")");
    }
}

}  // namespace quillet::cli
