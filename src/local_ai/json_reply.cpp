#include "local_ai/json_reply.hpp"

#include <string>

#include "core/errors.hpp"

namespace kestrin::local_ai {

Json decode_json_reply(std::string_view text) {
  try {
    return parse_json(text);
  } catch (const Json::exception& error) {
    // The shared reader turns syntax errors into InvalidInput but lets a
    // number overflow ("1e999") through as the library's own exception.
    std::string message = error.what();
    if (auto end = message.find("] "); message.rfind("[json.exception", 0) == 0 && end != std::string::npos)
      message.erase(0, end + 2);
    throw InvalidInput(message);
  }
}

}  // namespace kestrin::local_ai
