/*
 * Answers one HTTP request per connection with a reply registered for its path, and can cut, stall
 * or slow that reply down to test a client's handling of bad transfers. Large bodies are computed
 * from their offset while being sent, so they need no storage, and generated_digest gives the hash
 * to expect at the other end. Replies, request counts and the stop flag are shared between the
 * test and the connection threads under mutex_. converse() holds that lock for lookups and waits,
 * but not while sending.
 */
#include "support/lib/http/test_http_server.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/hash.hpp"
#include "support/lib/http/test_http_connection.hpp"

namespace kestrin::testing_support {
namespace {

// Scrambles a word so that neighbouring inputs give unrelated-looking output. Each step can be
// undone modulo 2^64, so different inputs never give the same result.
std::uint64_t mixed(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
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
    // Shifting instead of copying the word's memory gives the same bytes on machines of either
    // byte order.
    for (int b = 0; b < 8; ++b) little_end_first[b] = static_cast<unsigned char>(value >> (8 * b));
    // Only the first word can start in its middle. For offset 13 and count 10, word 1 skips 5
    // bytes and gives 3, then word 2 gives the other 7.
    std::size_t skip = i == 0 ? static_cast<std::size_t>(offset & 7) : 0;
    std::size_t take = std::min<std::size_t>(8 - skip, count - i);
    std::memcpy(bytes.data() + i, little_end_first + skip, take);
    i += take;
  }
  return bytes;
}

// Hashes in pieces of 1 MiB, so memory use does not grow with size. A size of 1500000 is hashed as
// 1048576 and then 451424 bytes.
std::string generated_digest(std::uint64_t size) {
  Sha256 hash;
  constexpr std::size_t CHUNK = 1 << 20;
  for (std::uint64_t at = 0; at < size; at += CHUNK) {
    std::string piece = generated_bytes(at, static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, size - at)));
    hash.update(piece.data(), piece.size());
  }
  return hash.hex_digest();
}

// Works on a copy, like the other modifiers, so calls can be chained and the original reply can be
// reused.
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

// A generated_size of 0 means that the body text is used, so generated(0) serves an empty body.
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

// May be called while the server is running. It replaces an earlier reply for the path, but a
// request already being answered keeps the copy it took.
void TestHttpServer::serve(const std::string& path, TestReply reply) {
  std::lock_guard guard(mutex_);
  replies_[path] = std::move(reply);
}

std::string TestHttpServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

// Counts requests for unregistered paths too. The count rises before the answer is sent, so a
// client that has its answer has already been counted.
int TestHttpServer::requests_to(const std::string& path) const {
  std::lock_guard guard(mutex_);
  auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

void TestHttpServer::converse(ServedConnection& connection) {
  std::string head;
  char buffer[4096];
  // Searches the whole head each time, because the blank line can be split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int got = connection.receive(buffer, sizeof buffer);
    if (got <= 0) return;
    head.append(buffer, static_cast<size_t>(got));
  }
  // The request body (a pull's JSON) is read too, so that closing the
  // connection never resets it under the client's feet.
  size_t head_end = head.find("\r\n\r\n") + 4;
  // Limited to the head, so that text in the body cannot pass for a header.
  std::string lower = head.substr(0, head_end);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (size_t field = lower.find("\r\ncontent-length:"); field != std::string::npos) {
    // 17 is the length of "\r\ncontent-length:", and stoul skips the blank that follows. With a
    // head of 100 bytes and "Content-Length: 5", reading goes on until 105 bytes are there.
    size_t expected = std::stoul(lower.substr(field + 17)) + head_end;
    while (head.size() < expected) {
      int got = connection.receive(buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<size_t>(got));
    }
  }
  // The path stands between the first two spaces: "GET /a?b=1 HTTP/1.1" gives "/a?b=1". A query is
  // thus part of the key in replies_ and counts_.
  size_t path_start = head.find(' ') + 1;
  std::string path = head.substr(path_start, head.find(' ', path_start) - path_start);

  TestReply reply;
  {
    std::lock_guard guard(mutex_);
    ++counts_[path];
    auto found = replies_.find(path);
    // Copied, so that a slow transfer neither holds the lock nor depends on a later serve().
    if (found != replies_.end()) reply = found->second;
    else reply = text("Not found", 404);
  }
  const std::uint64_t size = reply.generated_size ? reply.generated_size : reply.body.size();
  std::string header = "HTTP/1.0 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) header += name + ": " + value + "\r\n";
  // Announces the full size even when the reply will be cut or stalled, which is how the client
  // can tell that bytes are missing.
  header += "Content-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
  if (!connection.send_all(header)) return;

  // An unset limit counts as the full size: for 100 bytes with cut_after 40 and no stall, min(100,
  // 40, 100) sends 40.
  const std::uint64_t limit = std::min({size, reply.cut_after.value_or(size), reply.stall_after.value_or(size)});
  for (std::uint64_t at = 0; at < limit;) {
    if (reply.pause.count() > 0) {
      bool stopping = false;
      {
        std::unique_lock guard(mutex_);
        // Waits on the condition instead of sleeping, so the destructor can end a long pause at
        // once.
        stopping = stopping_changed_.wait_for(guard, reply.pause, [&] { return stopping_; });
      }
      if (stopping) return;
    }
    // The last piece may be shorter. piece_size has to be above 0, or `at` would never advance.
    size_t count = static_cast<size_t>(std::min<std::uint64_t>(reply.piece_size, limit - at));
    std::string piece = reply.generated_size ? generated_bytes(at, count) : reply.body.substr(at, count);
    if (!connection.send_all(piece)) return;
    at += count;
  }
  if (reply.stall_after) {
    // Silent but open until the client hangs up or the server ends.
    std::unique_lock guard(mutex_);
    while (!stopping_) {
      // A hang-up does not signal the condition, so the wait ends every 50 ms to probe for one.
      // The lock is released while waiting.
      if (stopping_changed_.wait_for(guard, std::chrono::milliseconds(50), [&] { return stopping_; })) break;
      if (connection.client_closed()) break;
    }
  }
}

}  // namespace kestrin::testing_support
