#pragma once
#include <map>
#include <string>
#include <string_view>

namespace kestrin::app::http {

struct RequestTarget {
  std::string path;  // as sent, not percent-decoded
  // Decoded as form data; of a repeated name the first value counts, and a
  // name without a value reads as "".
  std::map<std::string, std::string> query;
};

RequestTarget split_target(std::string_view target);

// Form-data decoding: "+" is a space, percent escapes are UTF-8 bytes, and
// invalid sequences become U+FFFD.
std::string decode_form_component(std::string_view text);

}  // namespace kestrin::app::http
