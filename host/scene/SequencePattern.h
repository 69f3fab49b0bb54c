// File names of numbered image sequences: a printf-like pattern with exactly
// one integer conversion ("brush_%04d.png"), formatted by us rather than by
// printf so that a pattern from a scene file can never misuse the C library.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quillet::scene {

/// Accepted: "%d", "%Nd" and "%0Nd" (N up to 2 digits), and "%%" for a
/// literal percent sign. Returns a description of what is wrong, or nothing
/// when the pattern is fine.
std::optional<std::string> CheckSequencePattern(const std::string& pattern);

/// The file name for `number`. The pattern must pass CheckSequencePattern.
std::string FormatSequencePattern(const std::string& pattern, int number);

/// The number `name` stands for in the sequence: the n for which
/// FormatSequencePattern(pattern, n) gives exactly `name`, if there is one
/// from 0 to 999999999. The pattern must pass CheckSequencePattern.
std::optional<int> SequenceNumberOf(const std::string& pattern, const std::string& name);

/// The pattern split at its last folder separator when the conversion is in
/// the file name: the folder as a plain path ('%%' undone) and the file
/// name's pattern. Nothing when the conversion is in the folder part.
std::optional<std::pair<std::string, std::string>> SplitSequenceFolder(const std::string& pattern);

/// `text` with every '%' doubled, so it can be put in front of a pattern.
std::string EscapeForPattern(const std::string& text);

}  // namespace quillet::scene
