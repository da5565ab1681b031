#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin {

// Lowercase hexadecimal SHA-256 digest (64 characters) of the bytes.
std::string sha256_hex(std::string_view bytes);

// Incremental SHA-256 for files read in blocks. The digest and the random
// source come from the operating system's cryptography (OpenSSL's libcrypto on
// Linux, BCrypt on Windows).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  std::string hex_digest();  // ends the computation

 private:
  static constexpr size_t DIGEST_SIZE = 32;
  void finish(unsigned char (&digest)[DIGEST_SIZE]);
  void* context_;
};

// Standard Base64 (RFC 4648 alphabet, padded, no line breaks).
std::string base64(std::string_view bytes);
// URL-safe Base64 without padding.
std::string base64_url(std::string_view bytes);

// Bytes from a cryptographically strong random source.
std::string random_bytes(size_t count);

// Equality whose time does not depend on where the texts differ.
bool constant_time_equals(std::string_view a, std::string_view b);

}  // namespace kestrin
