/*
 * Shortens scene text for messages to at most kMaxQuotedBytes bytes, followed by the full length,
 * never splitting a UTF-8 character.
 */
#include "host/scene/MessageText.h"

namespace quillet::scene {
namespace {

constexpr std::size_t kMaxQuotedBytes = 80;

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string ShortText(const std::string& text)
{
    if (text.size() <= kMaxQuotedBytes) {
        return text;
    }
    std::size_t cut = kMaxQuotedBytes;
    // text holds more than 80 bytes, so text[80] exists; if it is the second byte of a two-byte
    // character starting at 79, the cut moves back to 79 and that whole character is dropped.
    while (cut > 0 && IsContinuationByte(text[cut])) {
        --cut;
    }
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string ShortDump(const nlohmann::json& value)
{
    // Invalid UTF-8 is shown replaced rather than thrown about.
    return ShortText(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace quillet::scene
