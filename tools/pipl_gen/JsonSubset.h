// A parser for the small part of JSON a PiPL source needs: objects, arrays,
// strings and integers. The generator must build with the standard library
// alone (it runs natively during cross builds), so no JSON library is used.
// Every value remembers its line so errors can point at it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pipl {

struct JsonValue {
    enum class Kind { Object, Array, String, Integer };

    Kind kind = Kind::Object;
    int line = 1;
    std::string text;                                        // String
    long long integer = 0;                                   // Integer
    std::vector<std::pair<std::string, JsonValue>> members;  // Object, in file order
    std::vector<JsonValue> items;                            // Array
};

/// Parses one JSON document; throws SourceError naming the line of the first
/// fault. Duplicate keys in an object, true/false/null, fractions and
/// exponents are faults here.
JsonValue ParseJsonSubset(const std::string& text);

/// "an object", "a string", ... for error messages.
const char* DescribeKind(JsonValue::Kind kind);

}  // namespace pipl
