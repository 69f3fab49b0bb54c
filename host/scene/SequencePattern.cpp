/*
 * Handles frame-name patterns like printf: each pattern holds exactly one integer conversion (%d,
 * %4d, %04d), and "%%" stands for a literal percent sign. One private walker, Walk, reads the
 * pattern in order and hands each literal character and each conversion to a pair of callbacks.
 * Checking, formatting, reading a number back from a file name and splitting off the folder are
 * each just a different pair of callbacks over that walker. SequenceNumberOf confirms each match
 * by formatting the number again, and EscapeForPattern doubles percent signs so that any text can
 * be embedded as literal characters.
 */
#include "host/scene/SequencePattern.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace quillet::scene {

namespace {

// A leading '0' sets zero_pad; a width of 0 means no minimum width.
struct Conversion {
    bool zero_pad = false;
    int width = 0;
};

/// Walks the pattern, calling literal(text) and conversion(spec) in order.
/// Returns an error text or an empty string.
template <class Literal, class Convert>
std::string Walk(const std::string& pattern, Literal literal, Convert convert)
{
    int conversions = 0;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != '%') {
            literal(pattern[i]);
            ++i;
            continue;
        }
        // A lone '%' at the very end falls through to the conversion check below, which reports it
        // because the 'd' is missing.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            literal('%');
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        Conversion spec;
        if (j < pattern.size() && pattern[j] == '0') {
            spec.zero_pad = true;
            ++j;
        }
        const std::size_t digits_start = j;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) != 0) {
            ++j;
        }
        // Two digits at most, so widths run from 0 to 99 and "%100d" is rejected.
        if (j - digits_start > 2) {
            return "the field width in \"" + pattern.substr(i, j - i) + "\" is too large";
        }
        if (j > digits_start) {
            spec.width = std::atoi(pattern.substr(digits_start, j - digits_start).c_str());
        }
        if (j >= pattern.size() || pattern[j] != 'd') {
            return "\"" + pattern.substr(i, j + 1 - i) +
                   "\" is not an integer conversion (use %d, %4d or %04d; %% for a percent sign)";
        }
        ++conversions;
        convert(spec);
        i = j + 1;
    }
    // The count is checked only after the whole walk, so the callbacks have already seen every
    // part of the pattern.
    if (conversions != 1) {
        return "the pattern needs exactly one integer conversion such as %04d, it has " +
               std::to_string(conversions);
    }
    return {};
}

}  // namespace

std::optional<std::string> CheckSequencePattern(const std::string& pattern)
{
    std::string error = Walk(
        pattern, [](char) {}, [](const Conversion&) {});
    if (error.empty()) {
        return std::nullopt;
    }
    return error;
}

std::string FormatSequencePattern(const std::string& pattern, int number)
{
    std::string out;
    Walk(
        pattern, [&out](char c) { out += c; },
        [&out, number](const Conversion& spec) {
            // Zeros go after the sign and blanks before it: -42 with %05d gives "-0042", and with
            // %5d gives "  -42". The number is negated as long long so that the most negative int
            // does not overflow.
            const bool negative = number < 0;
            std::string digits = std::to_string(negative ? -static_cast<long long>(number) : number);
            const int sign_width = negative ? 1 : 0;
            const int pad = spec.width - static_cast<int>(digits.size()) - sign_width;
            if (pad > 0 && spec.zero_pad) {
                digits.insert(0, static_cast<std::size_t>(pad), '0');
            }
            if (negative) {
                digits.insert(0, 1, '-');
            }
            if (pad > 0 && !spec.zero_pad) {
                digits.insert(0, static_cast<std::size_t>(pad), ' ');
            }
            out += digits;
        });
    return out;
}

std::optional<int> SequenceNumberOf(const std::string& pattern, const std::string& name)
{
    std::string before;
    std::string after;
    bool converted = false;
    Walk(
        pattern, [&](char c) { (converted ? after : before) += c; },
        [&converted](const Conversion&) { converted = true; });
    // The name must begin with the literal prefix and end with the literal suffix, and the two
    // must not overlap.
    if (name.size() < before.size() + after.size() || name.compare(0, before.size(), before) != 0 ||
        name.compare(name.size() - after.size(), after.size(), after) != 0) {
        return std::nullopt;
    }
    // Padding blanks or zeros (a width takes up to 99), then at most nine
    // digits: what the formatter writes for 0..999999999.
    const std::string middle = name.substr(before.size(), name.size() - before.size() - after.size());
    // A middle that is empty, all blanks, or has anything but digits after the leading blanks is
    // not a match.
    const std::size_t digits = middle.find_first_not_of(' ');
    if (digits == std::string::npos || middle.find_first_not_of("0123456789", digits) != std::string::npos) {
        return std::nullopt;
    }
    // The first nonzero digit, or the last character when all are zeros, so "000" reads as 0. Nine
    // significant digits at most keeps atoi within int.
    const std::size_t significant = std::min(middle.find_first_not_of('0', digits), middle.size() - 1);
    if (middle.size() - significant > 9) {
        return std::nullopt;
    }
    const int number = std::atoi(middle.c_str() + significant);
    // The round trip rejects what the formatter would not write ("007" for %d).
    if (FormatSequencePattern(pattern, number) != name) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::pair<std::string, std::string>> SplitSequenceFolder(const std::string& pattern)
{
    // Splits at the last '/' or '\': "shots/%04d.png" becomes "shots/" and "%04d.png". Walking the
    // folder part collapses "%%" into "%", and a conversion inside the folder gives nullopt.
    const std::size_t slash = pattern.find_last_of("/\\");
    if (slash == std::string::npos) {
        return std::make_pair(std::string(), pattern);
    }
    std::string folder;
    bool converted = false;
    Walk(
        pattern.substr(0, slash + 1), [&folder](char c) { folder += c; },
        [&converted](const Conversion&) { converted = true; });
    if (converted) {
        return std::nullopt;
    }
    return std::make_pair(folder, pattern.substr(slash + 1));
}

std::string EscapeForPattern(const std::string& text)
{
    std::string out;
    // Each '%' is doubled, so "50%" becomes "50%%", which Walk reads back as the original text.
    for (char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

}  // namespace quillet::scene
