// The system-independent half of hashing and encoding; the digest and the
// random source live in the platform layer (platform/*/primitives/crypto.cpp).
#include "core/hash.hpp"

namespace kestrin {

std::string Sha256::hex_digest() {
  unsigned char digest[DIGEST_SIZE];
  finish(digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(DIGEST_SIZE * 2);
  for (unsigned char byte : digest) {
    // High four bits first: 0x3A gives "3", then "a".
    out += hex[byte >> 4];
    out += hex[byte & 0xF];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  return hash.hex_digest();
}

std::string base64(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each group of three bytes begun: 4 bytes need 4 * (6 / 3) = 8.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  size_t i = 0;
  // Through unsigned char first, since a negative char would sign-extend over the other bytes of
  // the group.
  auto byte = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // 24 bits are cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22, 5, 46 and so
    // "TWFu".
    unsigned group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet[group >> 18];
    out += alphabet[(group >> 12) & 0x3F];
    out += alphabet[(group >> 6) & 0x3F];
    out += alphabet[group & 0x3F];
  }
  size_t left = bytes.size() - i;
  if (left > 0) {
    // Missing bytes count as zero bits: "M" becomes "TQ==" and "Ma" becomes "TWE=".
    unsigned group = byte(i) << 16 | (left == 2 ? byte(i + 1) << 8 : 0);
    out += alphabet[group >> 18];
    out += alphabet[(group >> 12) & 0x3F];
    out += left == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::string base64_url(std::string_view bytes) {
  std::string out = base64(bytes);
  while (!out.empty() && out.back() == '=') out.pop_back();
  // The bytes 0xFB 0xFF are "+/8=" in standard Base64 and "-_8" here.
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  return out;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  // Equal sizes also keep `b[i]` in range below.
  if (a.size() != b.size()) return false;
  // Every byte is looked at; volatile keeps the compiler from ending early.
  volatile unsigned char difference = 0;
  // OR never clears a bit, so one differing byte leaves the result non-zero whatever follows.
  for (size_t i = 0; i < a.size(); ++i)
    difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace kestrin
