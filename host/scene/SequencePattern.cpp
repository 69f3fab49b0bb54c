#include "host/scene/SequencePattern.h"

#include <cctype>
#include <cstdlib>

namespace quillet::scene {

namespace {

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

std::string EscapeForPattern(const std::string& text)
{
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

}  // namespace quillet::scene
