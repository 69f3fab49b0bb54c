// Scene text quoted in messages, cut to a length a terminal line can hold:
// a scene may carry a key or string of megabytes, and its error message
// must still be one readable line.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quillet::scene {

/// `text` itself when short, otherwise its start and "..." with the full
/// length in bytes. Never cuts a UTF-8 character in two.
std::string ShortText(const std::string& text);

/// The JSON text of `value`, shortened the same way.
std::string ShortDump(const nlohmann::json& value);

}  // namespace quillet::scene
