#include <string>

#include "core/errors.hpp"
#include "core/json.hpp"

namespace kestrin {

Json parse_json(std::string_view text) {
  // The library builds values without recursion, but other code walks them
  // recursively (comparison, copies): a hostile text must not choose how deep.
  auto depth_guard = [](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= JSON_DEPTH_LIMIT)
      throw InvalidInput("JSON text nested deeper than " + std::to_string(JSON_DEPTH_LIMIT) + " levels");
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), depth_guard);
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
