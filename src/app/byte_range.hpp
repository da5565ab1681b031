#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin::app {

// What a `Range` header asks of a file of `size` bytes.
struct ByteRange {
  enum class Kind {
    Whole,          // no range, or an empty header: 200 with the whole file
    Part,           // 206 with bytes first..last
    Malformed,      // 416 "Invalid byte range" as a JSON answer
    Unsatisfiable,  // 416 with an empty body and "Content-Range: bytes */<size>"
  };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive; meaningful for Whole and Part when size > 0
};

ByteRange parse_byte_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace kestrin::app
