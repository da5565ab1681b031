/*
 * Makes the replies a test HTTP server sends, including large bodies that need not be stored. A
 * reply starts from generated, text or redirect_to, and cut_at, stall_at and paced each return a
 * changed copy, so they can be chained. A generated byte depends only on its offset, which lets a
 * server make the body piece by piece while generated_digest gives the hash of the whole.
 */
#include "support/lib/test_http_server.hpp"

#include <algorithm>
#include <cstring>

#include "core/hash.hpp"

namespace kestrin::testing_support {
namespace {

// Unsigned arithmetic wraps at 64 bits, so the values are the same on each platform.
std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

// Byte i is byte (i % 8) of mixed(i / 8), little end first; made a word at a
// time, since hundreds of MiB pass through here.
std::string generated_bytes(std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t i = 0;
  for (std::uint64_t word = offset >> 3; i < count; ++word) {
    std::uint64_t value = mixed(word);
    unsigned char little_end_first[8];
    for (int b = 0; b < 8; ++b) little_end_first[b] = static_cast<unsigned char>(value >> (8 * b));
    // Only the first word can start part-way. For offset 13 and count 10, word 1 skips 5 bytes and
    // gives 3, then word 2 gives the other 7.
    std::size_t skip = i == 0 ? static_cast<std::size_t>(offset & 7) : 0;
    std::size_t take = std::min<std::size_t>(8 - skip, count - i);
    std::memcpy(bytes.data() + i, little_end_first + skip, take);
    i += take;
  }
  return bytes;
}

std::string generated_digest(std::uint64_t size) {
  Sha256 hash;
  constexpr std::size_t CHUNK = 1 << 20;
  for (std::uint64_t at = 0; at < size; at += CHUNK) {
    // Hashing in pieces of at most 1 MiB keeps memory small; the last piece is shortened to end at
    // size.
    std::string piece = generated_bytes(at, static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - at)));
    hash.update(piece.data(), piece.size());
  }
  return hash.hex_digest();
}

TestReply TestReply::cut_at(std::uint64_t bytes) const {
  TestReply changed = *this;
  changed.cut_after = bytes;
  return changed;
}

TestReply TestReply::stall_at(std::uint64_t bytes) const {
  TestReply changed = *this;
  changed.stall_after = bytes;
  return changed;
}

TestReply TestReply::paced(std::chrono::milliseconds pause_before_each, std::size_t piece) const {
  TestReply changed = *this;
  changed.pause = pause_before_each;
  changed.piece_size = piece;
  return changed;
}

TestReply generated(std::uint64_t size) {
  TestReply reply;
  reply.generated_size = size;
  return reply;
}

TestReply text(std::string body, int status) {
  TestReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

TestReply redirect_to(const std::string& location) {
  TestReply reply;
  reply.status = 302;
  reply.headers = {{"Location", location}};
  return reply;
}

}  // namespace kestrin::testing_support
