/*
 * Decodes Base64 four characters at a time into three bytes, and gives up on the first character
 * that does not belong. Empty text decodes to an empty string.
 */
#include "base64_decode.hpp"

namespace kestrin::stand_in {
namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int padding = 0;
    // Only the last group may be padded; elsewhere "=" fails in sextet. For "TQ==" the padding is
    // 2, value becomes 0x4D0000, and the single byte "M" comes out.
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    unsigned value = 0;
    for (size_t k = 0; k < 4; ++k) {
      int bits = k >= 4 - static_cast<size_t>(padding) ? 0 : sextet(text[i + k]);
      if (bits < 0) return std::nullopt;
      value = value << 6 | static_cast<unsigned>(bits);
    }
    bytes += static_cast<char>(value >> 16 & 0xFF);
    if (padding < 2) bytes += static_cast<char>(value >> 8 & 0xFF);
    if (padding < 1) bytes += static_cast<char>(value & 0xFF);
  }
  return bytes;
}

}  // namespace kestrin::stand_in
