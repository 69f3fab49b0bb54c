#include "host/scene/StrictJson.h"

#include <algorithm>
#include <vector>

namespace quillet::scene {

using nlohmann::json;

std::string EscapePointerToken(const std::string& token)
{
    std::string out;
    for (char c : token) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Builds the document itself (rather than through nlohmann's DOM parser) so
// that it sees every key and can stop at the first duplicate.
class StrictBuilder : public nlohmann::json_sax<json> {
public:
    json root;
    bool duplicate = false;
    std::string duplicate_key;
    std::string duplicate_pointer;
    bool syntax_error = false;
    std::size_t error_position = 0;
    std::string error_text;

    bool null() override { return Put(json(nullptr)) != nullptr; }
    bool boolean(bool value) override { return Put(json(value)) != nullptr; }
    bool number_integer(number_integer_t value) override { return Put(json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return Put(json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override { return Put(json(value)) != nullptr; }
    bool string(string_t& value) override { return Put(json(value)) != nullptr; }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return Open(json::object()); }
    bool start_array(std::size_t) override { return Open(json::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }

    bool key(string_t& key) override
    {
        Frame& frame = frames_.back();
        if (frame.container->contains(key)) {
            duplicate = true;
            duplicate_key = key;
            duplicate_pointer = frame.pointer + "/" + EscapePointerToken(key);
            return false;
        }
        frame.pending_key = key;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) override
    {
        syntax_error = true;
        error_position = position;
        error_text = error.what();
        return false;
    }

private:
    struct Frame {
        json* container;
        std::string pointer;
        std::string pending_key;
    };

    json* Put(json value, std::string* pointer = nullptr)
    {
        if (frames_.empty()) {
            root = std::move(value);
            if (pointer != nullptr) {
                pointer->clear();
            }
            return &root;
        }
        Frame& frame = frames_.back();
        if (frame.container->is_array()) {
            if (pointer != nullptr) {
                *pointer = frame.pointer + "/" + std::to_string(frame.container->size());
            }
            frame.container->push_back(std::move(value));
            return &frame.container->back();
        }
        if (pointer != nullptr) {
            *pointer = frame.pointer + "/" + EscapePointerToken(frame.pending_key);
        }
        json& slot = (*frame.container)[frame.pending_key];
        slot = std::move(value);
        return &slot;
    }

    bool Open(json empty)
    {
        std::string pointer;
        json* container = Put(std::move(empty), &pointer);
        frames_.push_back(Frame{container, pointer, {}});
        return true;
    }

    bool Close()
    {
        frames_.pop_back();
        return true;
    }

    // Only the containers still open are kept; a container never changes
    // while a child of it is open, so these pointers stay valid.
    std::vector<Frame> frames_;
};

/// Line and column of a byte position, both 1-based.
void LineAndColumn(const std::string& text, std::size_t position, int* line, int* column)
{
    *line = 1;
    *column = 1;
    const std::size_t end = position == 0 ? 0 : std::min(position - 1, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++*line;
            *column = 1;
        } else {
            ++*column;
        }
    }
}

/// The reason of nlohmann's message, without its "[json.exception.x.N] "
/// tag and "parse error at line L, column C: " prefix (we give our own).
std::string Reason(const std::string& what)
{
    std::string reason = what;
    if (!reason.empty() && reason.front() == '[') {
        const std::size_t tag_end = reason.find("] ");
        if (tag_end != std::string::npos) {
            reason.erase(0, tag_end + 2);
        }
    }
    const std::string prefix = "parse error";
    if (reason.rfind(prefix, 0) == 0) {
        const std::size_t colon = reason.find(": ");
        if (colon != std::string::npos) {
            reason.erase(0, colon + 2);
        }
    }
    return reason;
}

}  // namespace

json ParseStrictJson(const std::string& text)
{
    StrictBuilder builder;
    const bool ok = json::sax_parse(text, &builder);
    if (builder.duplicate) {
        throw JsonSyntaxError("member \"" + builder.duplicate_key + "\" appears twice in one object", 0, 0,
                              builder.duplicate_pointer);
    }
    if (!ok || builder.syntax_error) {
        int line = 0;
        int column = 0;
        LineAndColumn(text, builder.error_position, &line, &column);
        throw JsonSyntaxError(Reason(builder.error_text), line, column, {});
    }
    return std::move(builder.root);
}

}  // namespace quillet::scene
