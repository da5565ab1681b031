#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin::app::http {

// What a `Range` header asks of a file of `size` bytes.
struct ByteRange {
  enum class Kind {
    whole,          // no range, or an empty header: 200 with the whole file
    part,           // 206 with bytes first..last
    malformed,      // 416 "Invalid byte range" as a JSON answer
    unsatisfiable,  // 416 with an empty body and "Content-Range: bytes */<size>"
  };
  Kind kind = Kind::whole;
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive; meaningful for whole and part when size > 0
};

ByteRange parse_byte_range(std::optional<std::string_view> header, std::uint64_t size);

}  // namespace kestrin::app::http
