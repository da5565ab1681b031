#pragma once
#include <string_view>

#include "core/json.hpp"

namespace kestrin::local_ai {

// Decodes text that the model server sent as JSON. Every way it can fail,
// a number too large for a double included, is InvalidInput with the
// reader's message.
Json decode_json_reply(std::string_view text);

}  // namespace kestrin::local_ai
