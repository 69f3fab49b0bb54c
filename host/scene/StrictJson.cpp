#include "host/scene/StrictJson.h"

#include "host/scene/MessageText.h"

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
// that it sees every key and can stop at the first duplicate, and so that it
// can refuse a document nested deeper than any scene needs before the depth
// costs memory (and before anything that walks the document recursively,
// copying, printing or freeing it, can run out of stack).
class StrictBuilder : public nlohmann::json_sax<json> {
public:
    json root;
    bool duplicate = false;
    std::string duplicate_key;
    bool too_deep = false;
    std::string fault_pointer;  // where the duplicate or the too deep container is
    bool syntax_error = false;
    std::size_t error_position = 0;
    std::string error_text;

    bool null() override { return Put(json(nullptr)); }
    bool boolean(bool value) override { return Put(json(value)); }
    bool number_integer(number_integer_t value) override { return Put(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Put(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return Put(json(value)); }
    bool string(string_t& value) override { return Put(json(std::move(value))); }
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
            fault_pointer = OpenPointer() + "/" + ShortText(EscapePointerToken(key));
            return false;
        }
        frame.pending_key = std::move(key);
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
    // An open container and the key its next member goes under. The place of
    // a container is not stored: it is spelled out from the frames only when
    // a message needs it, so each level costs its key and no more.
    struct Frame {
        json* container;
        std::string pending_key;
    };

    bool Put(json value)
    {
        Insert(std::move(value));
        return true;
    }

    json* Insert(json value)
    {
        if (frames_.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& frame = frames_.back();
        if (frame.container->is_array()) {
            frame.container->push_back(std::move(value));
            return &frame.container->back();
        }
        json& slot = (*frame.container)[frame.pending_key];
        slot = std::move(value);
        return &slot;
    }

    bool Open(json empty)
    {
        if (frames_.size() >= kMaxJsonDepth) {
            too_deep = true;
            fault_pointer = OpenPointer() + "/" + NextToken();
            return false;
        }
        json* container = Insert(std::move(empty));
        frames_.push_back(Frame{container, {}});
        return true;
    }

    bool Close()
    {
        frames_.pop_back();
        return true;
    }

    // The token the next value of the innermost open container goes under.
    std::string NextToken() const
    {
        const Frame& frame = frames_.back();
        return frame.container->is_array() ? std::to_string(frame.container->size())
                                           : ShortText(EscapePointerToken(frame.pending_key));
    }

    // The JSON pointer of the innermost open container. A container never
    // changes while a child of it is open, so a child in an array is its
    // last element and a child in an object sits under its pending key.
    std::string OpenPointer() const
    {
        std::string pointer;
        for (std::size_t i = 1; i < frames_.size(); ++i) {
            const Frame& parent = frames_[i - 1];
            pointer += "/";
            pointer += parent.container->is_array() ? std::to_string(parent.container->size() - 1)
                                                    : ShortText(EscapePointerToken(parent.pending_key));
        }
        return pointer;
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
        throw JsonSyntaxError(
            "member \"" + ShortText(builder.duplicate_key) + "\" appears twice in one object", 0, 0,
            builder.fault_pointer);
    }
    if (builder.too_deep) {
        throw JsonSyntaxError("containers nest deeper than " + std::to_string(kMaxJsonDepth) + " levels", 0,
                              0, builder.fault_pointer);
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
