#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::stand_in {

// Strict standard Base64 (RFC 4648 alphabet, padded, no line breaks or other
// characters); absent for anything else, so a client's wrong encoding shows.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace kestrin::stand_in
