// JSON parsing that refuses what nlohmann's default parser lets through
// silently: a member given twice in one object (the first value would be
// lost without a word), and containers nested deeper than kMaxJsonDepth (a
// scene needs a handful of levels; thousands would only cost memory and
// stack in everything that walks the document).
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace quillet::scene {

/// A parse failure. `line` and `column` are 1-based and 0 when the fault has
/// no position (a duplicate member or a too deep container, which have
/// `pointer` instead).
class JsonSyntaxError : public std::runtime_error {
public:
    JsonSyntaxError(const std::string& message, int line, int column, std::string pointer)
        : std::runtime_error(message), line(line), column(column), pointer(std::move(pointer))
    {
    }
    int line;
    int column;
    std::string pointer;
};

/// The deepest nesting of arrays and objects a document may have.
constexpr std::size_t kMaxJsonDepth = 64;

/// Parses `text` as one JSON document. Throws JsonSyntaxError.
nlohmann::json ParseStrictJson(const std::string& text);

/// `token` escaped for use in a JSON pointer ("~" -> "~0", "/" -> "~1").
std::string EscapePointerToken(const std::string& token);

}  // namespace quillet::scene
