#include <string>

#include "core/errors.hpp"
#include "core/json.hpp"

namespace kestrin {

Json parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& error) {  // syntax errors, and numbers too large for a double
    // The library prefixes its messages with an internal tag; the user gets
    // the description only.
    std::string message = error.what();
    if (auto end = message.find("] "); message.rfind("[json.exception", 0) == 0 && end != std::string::npos)
      message.erase(0, end + 2);
    throw InvalidInput(message);
  }
}

}  // namespace kestrin
