/*
 * Checks the parsed JSON against the PiPL source layout and turns it into PiplProperty values in
 * file order. ReadPiplSource requires a top-level object whose only field is "properties", which
 * must be an array. ReadProperty checks each entry's fields and hands its single value field to
 * EncodeValue. EncodeValue writes that field's bytes into PiplProperty::data and marks strings so
 * the encoder counts their fill. Every check throws SourceError at the line of the offending
 * value, and messages name the property's one-based position and, once it is known, its key.
 */
#include "PiplSource.h"

#include "ByteOrder.h"
#include "JsonSubset.h"
#include "SourceError.h"

#include <cstdint>

namespace pipl {

namespace {

// Must name exactly the fields EncodeValue handles. IsValueField admits a field by this list, and
// EncodeValue writes nothing for a name its branches lack, which leaves the property with empty
// data.
const char* const kValueFields[] = {"fourcc", "pascal", "cstring", "u16", "u32", "u16pair"};

// `what` begins the message, e.g. "property 3 "key" must be a string, not a number".
void RequireKind(const JsonValue& value, JsonValue::Kind kind, const std::string& what)
{
    if (value.kind != kind) {
        throw SourceError(value.line, what + " must be " + DescribeKind(kind) + ", not " +
                                          DescribeKind(value.kind));
    }
}

std::string FourChars(const JsonValue& value, const std::string& what)
{
    RequireKind(value, JsonValue::Kind::String, what);
    if (value.text.size() != 4) {
        throw SourceError(value.line, what + " must be exactly four characters, not \"" + value.text + "\"");
    }
    return value.text;
}

// Hexadecimal has no place in JSON numbers, so flag words are written as
// "0x..." strings; decimal numbers are accepted as they are.
std::uint32_t Unsigned(const JsonValue& value, std::uint32_t maximum, const std::string& what)
{
    // Decimal numbers arrive from the parser already range-checked as long long, so only the sign
    // needs testing here.
    unsigned long long number = 0;
    if (value.kind == JsonValue::Kind::Integer) {
        if (value.integer < 0) {
            throw SourceError(value.line, what + " must not be negative");
        }
        number = static_cast<unsigned long long>(value.integer);
    } else if (value.kind == JsonValue::Kind::String) {
        const std::string& t = value.text;
        // Accepts "0x" followed by 1 to 16 hex digits. Sixteen digits fit in 64 bits, so the sum
        // below cannot wrap. A bare "0x", or "10" written as a string, fails.
        if (t.size() < 3 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X') || t.size() > 2 + 16) {
            throw SourceError(value.line, what + " must be a number or a \"0x...\" string, not \"" + t + "\"");
        }
        for (std::size_t i = 2; i < t.size(); ++i) {
            char h = t[i];
            unsigned digit;
            if (h >= '0' && h <= '9') {
                digit = static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                digit = static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                digit = static_cast<unsigned>(h - 'A' + 10);
            } else {
                throw SourceError(value.line, what + ": \"" + t + "\" is not a hexadecimal number");
            }
            number = number * 16 + digit;
        }
    } else {
        throw SourceError(value.line, what + " must be a number or a \"0x...\" string, not " +
                                          DescribeKind(value.kind));
    }
    // One range check covers both forms: "0x2000002" is 33554434 and fits a u32, while "0x10000"
    // (65536) is too large for a u16.
    if (number > maximum) {
        throw SourceError(value.line, what + " is out of range (at most " + std::to_string(maximum) + ")");
    }
    return static_cast<std::uint32_t>(number);
}

void EncodeValue(const std::string& field, const JsonValue& value, const std::string& where, PiplProperty& out)
{
    // E.g. `property 2 ("name") "pascal"`, so every message names the entry, its key and the
    // field.
    const std::string what = where + " \"" + field + "\"";
    if (field == "fourcc") {
        // "eFKT" becomes a number with 'e' most significant, and AppendLittleEndian writes it low
        // byte first, so the bytes read "TKFe".
        AppendLittleEndian(out.data, FourCharCode(FourChars(value, what)), 4);
    } else if (field == "pascal") {
        RequireKind(value, JsonValue::Kind::String, what);
        if (value.text.size() > 255) {
            throw SourceError(value.line, what + " is longer than the 255 characters a Pascal string holds");
        }
        // The length byte comes first, then the characters with no terminator: "Quillet" gives 8
        // bytes, a 7 followed by the seven letters.
        out.data.push_back(static_cast<std::uint8_t>(value.text.size()));
        out.data.insert(out.data.end(), value.text.begin(), value.text.end());
        out.fillCountedInLength = true;
    } else if (field == "cstring") {
        RequireKind(value, JsonValue::Kind::String, what);
        if (value.text.find('\0') != std::string::npos) {
            throw SourceError(value.line, what + " must not contain a NUL character");
        }
        out.data.insert(out.data.end(), value.text.begin(), value.text.end());
        // The terminator is added here, so "EntryPointFunc" gives 15 bytes, which are padded to 16
        // and counted as 16.
        out.data.push_back(0);
        out.fillCountedInLength = true;
    } else if (field == "u16") {
        AppendLittleEndian(out.data, Unsigned(value, 0xffff, what), 2);
    } else if (field == "u32") {
        AppendLittleEndian(out.data, Unsigned(value, 0xffffffffu, what), 4);
    } else if (field == "u16pair") {
        RequireKind(value, JsonValue::Kind::Array, what);
        if (value.items.size() != 2) {
            throw SourceError(value.line, what + " must hold exactly two numbers");
        }
        // The halves are written in array order, each as 16 bits: [2, 0] gives the bytes 02 00 00
        // 00. A range fault in either half names the field, not the half.
        for (const JsonValue& half : value.items) {
            AppendLittleEndian(out.data, Unsigned(half, 0xffff, what), 2);
        }
    }
}

bool IsValueField(const std::string& name)
{
    for (const char* field : kValueFields) {
        if (name == field) {
            return true;
        }
    }
    return false;
}

PiplProperty ReadProperty(const JsonValue& entry, std::size_t position)
{
    // Positions in messages count from one, though the list is indexed from zero.
    const std::string where = "property " + std::to_string(position + 1);
    RequireKind(entry, JsonValue::Kind::Object, where);

    PiplProperty property;
    // This default vendor is replaced if the entry has a "vendor" field; id keeps PiplProperty's
    // default of 0.
    property.vendor = "8BIM";
    bool haveKey = false;
    const JsonValue* valueField = nullptr;
    std::string valueFieldName;

    // Fields may come in any order. The parser has already rejected repeated names, so key, vendor
    // and id are each set at most once.
    for (const auto& member : entry.members) {
        const std::string& name = member.first;
        const JsonValue& value = member.second;
        if (name == "key") {
            property.key = FourChars(value, where + " \"key\"");
            haveKey = true;
        } else if (name == "vendor") {
            property.vendor = FourChars(value, where + " \"vendor\"");
        } else if (name == "id") {
            property.id = Unsigned(value, 0xffffffffu, where + " \"id\"");
        } else if (IsValueField(name)) {
            // The first value field is kept, and the second one is reported at its own line.
            if (valueField != nullptr) {
                throw SourceError(value.line, where + " has two values, \"" + valueFieldName + "\" and \"" +
                                                  name + "\"; it must have one");
            }
            valueField = &value;
            valueFieldName = name;
        } else {
            throw SourceError(value.line, where + " has an unknown field \"" + name +
                                              "\" (expected key, vendor, id, fourcc, pascal, cstring, "
                                              "u16, u32 or u16pair)");
        }
    }
    if (!haveKey) {
        throw SourceError(entry.line, where + " has no \"key\"");
    }
    if (valueField == nullptr) {
        throw SourceError(entry.line, where + " (\"" + property.key +
                                          "\") has no value field (fourcc, pascal, cstring, u16, u32 or u16pair)");
    }
    // Encoding waits until after the loop, so the key is known even when the value field comes
    // before it and value errors can name the key.
    EncodeValue(valueFieldName, *valueField, where + " (\"" + property.key + "\")", property);
    return property;
}

}  // namespace

std::vector<PiplProperty> ReadPiplSource(const std::string& text)
{
    JsonValue document = ParseJsonSubset(text);
    RequireKind(document, JsonValue::Kind::Object, "the document");

    const JsonValue* list = nullptr;
    for (const auto& member : document.members) {
        // Any other top-level name fails. Since the parser rejects duplicate keys, this loop finds
        // "properties" at most once.
        if (member.first != "properties") {
            throw SourceError(member.second.line, "unknown top-level field \"" + member.first +
                                                      "\" (expected \"properties\")");
        }
        list = &member.second;
    }
    if (list == nullptr) {
        throw SourceError(document.line, "the document has no \"properties\" list");
    }
    // An empty array is accepted and yields no properties, so the encoder then writes only the
    // header, with a count of 0.
    RequireKind(*list, JsonValue::Kind::Array, "\"properties\"");

    std::vector<PiplProperty> properties;
    for (std::size_t i = 0; i < list->items.size(); ++i) {
        properties.push_back(ReadProperty(list->items[i], i));
    }
    return properties;
}

}  // namespace pipl
