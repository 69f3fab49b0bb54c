/*
 * Turns JSON text into a JsonValue tree by recursive descent. ParseDocument reads one value and
 * allows only blanks after it. ParseValue picks a branch by the first character, and objects and
 * arrays call back into ParseValue for their members. One Parser holds the text, the read position
 * and the current line, and Next is the only step that advances, so it alone counts newlines. Each
 * value records the line where it starts, and every fault throws SourceError at once, so parsing
 * stops at the first one.
 */
#include "JsonSubset.h"

#include "SourceError.h"

#include <limits>

namespace pipl {

namespace {

// Holds a reference to the text, so it must not outlive the string it was built from;
// ParseJsonSubset uses both within one expression.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    JsonValue ParseDocument()
    {
        SkipBlanks();
        JsonValue value = ParseValue();
        SkipBlanks();
        // Anything but blanks after the first value, such as a second object, is an error rather
        // than being ignored.
        if (pos_ != text_.size()) {
            Fail("unexpected text after the end of the document");
        }
        return value;
    }

private:
    // Reports the line the parser is on now. Where a fault is better shown at an earlier line, as
    // with a duplicate key or an unterminated string, the caller throws SourceError with a saved
    // line instead.
    [[noreturn]] void Fail(const std::string& message) const { throw SourceError(line_, message); }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // Returns '\0' at the end, so a comparison against any expected character fails there instead
    // of reading past the text.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    // Precondition: a character remains, which callers make sure of through AtEnd or Peek first.
    // Every consumed newline, inside strings or between tokens, raises line_.
    char Next()
    {
        char c = text_[pos_++];
        if (c == '\n') {
            ++line_;
        }
        return c;
    }

    void SkipBlanks()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) {
            Next();
        }
    }

    // Skips blanks itself, so callers need not. `what` completes the message, e.g. "expected ':'
    // after a key".
    void Expect(char wanted, const char* what)
    {
        SkipBlanks();
        if (Peek() != wanted) {
            Fail(std::string("expected ") + what);
        }
        Next();
    }

    // Only these first characters start a value, so true, false and null reach the final Fail as
    // an unexpected character.
    JsonValue ParseValue()
    {
        SkipBlanks();
        if (AtEnd()) {
            Fail("unexpected end of file, a value is missing");
        }
        char c = Peek();
        if (c == '{') {
            return ParseObject();
        }
        if (c == '[') {
            return ParseArray();
        }
        if (c == '"') {
            JsonValue value;
            value.kind = JsonValue::Kind::String;
            value.line = line_;
            value.text = ParseString();
            return value;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            return ParseInteger();
        }
        // Fail is [[noreturn]], so no return is needed after it.
        Fail(std::string("unexpected character '") + c + "' where a value should start");
    }

    JsonValue ParseObject()
    {
        JsonValue object;
        object.kind = JsonValue::Kind::Object;
        object.line = line_;
        Next();  // '{'
        SkipBlanks();
        // Only an empty object is taken here. After this point every member needs a key, so "{,}"
        // or a trailing comma before '}' fails as a missing quoted key.
        if (Peek() == '}') {
            Next();
            return object;
        }
        for (;;) {
            SkipBlanks();
            if (Peek() != '"') {
                Fail("expected a quoted key");
            }
            // Saved before ParseString moves on, so a duplicate key is reported at its own line.
            int keyLine = line_;
            std::string key = ParseString();
            // A linear search over earlier members: a key must be unique within its object, while
            // the same key in different objects is allowed.
            for (const auto& member : object.members) {
                if (member.first == key) {
                    throw SourceError(keyLine, "duplicate key \"" + key + "\"");
                }
            }
            Expect(':', "':' after a key");
            object.members.emplace_back(key, ParseValue());
            SkipBlanks();
            if (Peek() == ',') {
                Next();
                continue;
            }
            if (Peek() == '}') {
                Next();
                return object;
            }
            Fail("expected ',' or '}' in an object");
        }
    }

    JsonValue ParseArray()
    {
        JsonValue array;
        array.kind = JsonValue::Kind::Array;
        array.line = line_;
        Next();  // '['
        SkipBlanks();
        // As with objects, only an empty array is taken here; a trailing comma sends ParseValue to
        // ']', which fails as an unexpected character.
        if (Peek() == ']') {
            Next();
            return array;
        }
        for (;;) {
            array.items.push_back(ParseValue());
            SkipBlanks();
            if (Peek() == ',') {
                Next();
                continue;
            }
            if (Peek() == ']') {
                Next();
                return array;
            }
            Fail("expected ',' or ']' in an array");
        }
    }

    std::string ParseString()
    {
        const int startLine = line_;
        Next();  // opening quote
        std::string out;
        for (;;) {
            // A string runs to the end of its line at most: pointing at the line
            // where it began is what finds a missing quote.
            if (AtEnd() || Peek() == '\n') {
                throw SourceError(startLine, "unterminated string");
            }
            char c = Next();
            if (c == '"') {
                return out;
            }
            // A raw tab or any other byte below 0x20 must be written as an escape; a raw newline
            // was already caught above. Bytes 0x80 and above pass through unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                Fail("control character inside a string (write it as an escape)");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd()) {
                Fail("unterminated string");
            }
            // A backslash followed by a newline or by any letter not listed here is an unknown
            // escape.
            char e = Next();
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': out += ParseUnicodeEscape(); break;
            default: Fail(std::string("unknown escape '\\") + e + "'");
            }
        }
    }

    // PiPL strings are single bytes; only \u0000..\u00ff have a meaning there.
    char ParseUnicodeEscape()
    {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            if (AtEnd()) {
                Fail("unterminated \\u escape");
            }
            char h = Next();
            unsigned digit;
            if (h >= '0' && h <= '9') {
                digit = static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                digit = static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                digit = static_cast<unsigned>(h - 'A' + 10);
            } else {
                Fail("\\u must be followed by four hexadecimal digits");
            }
            code = code * 16 + digit;
        }
        if (code > 0xff) {
            Fail("\\u escapes above \\u00ff cannot be stored in a one-byte string");
        }
        return static_cast<char>(code);
    }

    JsonValue ParseInteger()
    {
        JsonValue value;
        value.kind = JsonValue::Kind::Integer;
        value.line = line_;
        bool negative = false;
        if (Peek() == '-') {
            negative = true;
            Next();
        }
        // A lone '-', or a '-' followed by anything but a digit, stops here.
        if (!(Peek() >= '0' && Peek() <= '9')) {
            Fail("expected a digit");
        }
        // "0" and "-0" are allowed (both give 0) but "007" fails. "0x1f" passes this test and is
        // refused below.
        if (Peek() == '0' && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9') {
            Fail("numbers may not have leading zeros (write hexadecimal as a \"0x...\" string)");
        }
        unsigned long long magnitude = 0;
        while (Peek() >= '0' && Peek() <= '9') {
            unsigned digit = static_cast<unsigned>(Next() - '0');
            // Checked before multiplying: magnitude*10+digit must not pass the largest unsigned
            // long long, which in whole numbers means magnitude must not exceed (max-digit)/10.
            if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) {
                Fail("number too large");
            }
            magnitude = magnitude * 10 + digit;
        }
        // A number must end at its last digit: "1.5", "1e3" and "0x1f" all stop here with the hint
        // to use a string.
        if (Peek() == '.' || Peek() == 'e' || Peek() == 'E' || Peek() == 'x' || Peek() == 'X') {
            Fail("only whole decimal numbers are allowed (write hexadecimal as a \"0x...\" string)");
        }
        // The magnitude must fit a positive long long, so the most negative number accepted is
        // -9223372036854775807, one above the type's minimum.
        if (magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
            Fail("number too large");
        }
        // Both casts stay in range because of the check above.
        value.integer = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
        return value;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

JsonValue ParseJsonSubset(const std::string& text)
{
    return Parser(text).ParseDocument();
}

const char* DescribeKind(JsonValue::Kind kind)
{
    switch (kind) {
    case JsonValue::Kind::Object: return "an object";
    case JsonValue::Kind::Array: return "an array";
    case JsonValue::Kind::String: return "a string";
    case JsonValue::Kind::Integer: return "a number";
    }
    // Reached only for a Kind value outside the four named ones.
    return "a value";
}

}  // namespace pipl
