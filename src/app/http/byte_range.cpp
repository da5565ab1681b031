/*
 * Turns a Range header into the bytes to send from a file of the given size. Syntax is checked
 * before size, so a bad header is malformed even for an empty file; a well-formed range is then
 * clipped to the file.
 */
#include "app/http/byte_range.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kestrin::app::http {
namespace {

// A run of ASCII digits; numbers too large for 64 bits saturate, which lies
// beyond every file.
bool read_number(std::string_view text, std::optional<std::uint64_t>& out) {
  // A missing number is allowed and leaves out unset, which is how "500-" and "-200" are told
  // apart.
  if (text.empty()) return true;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  out = error == std::errc() ? value : std::numeric_limits<std::uint64_t>::max();
  return true;
}

}  // namespace

ByteRange parse_byte_range(std::optional<std::string_view> header, std::uint64_t size) {
  ByteRange range;
  range.last = size == 0 ? 0 : size - 1;
  if (!header || header->empty()) return range;
  std::string_view asked = *header;
  constexpr std::string_view prefix = "bytes=";
  size_t dash = asked.find('-');
  std::optional<std::uint64_t> start, end;
  if (asked.substr(0, prefix.size()) != prefix || dash == std::string_view::npos || dash < prefix.size() ||
      !read_number(asked.substr(prefix.size(), dash - prefix.size()), start) ||
      !read_number(asked.substr(dash + 1), end) || (!start && !end)) {
    range.kind = ByteRange::Kind::malformed;
    return range;
  }
  // An empty file has no byte to send, whatever was asked.
  if (size == 0) {
    range.kind = ByteRange::Kind::unsatisfiable;
    return range;
  }
  std::uint64_t first, last = size - 1;
  if (start) {
    first = *start;
    if (end) last = std::min(last, *end);
  } else {
    // Without a start, the number counts back from the file's end: of 1000 bytes, "-200" gives 800
    // to 999 and "-5000" starts at 0.
    first = *end >= size ? 0 : size - *end;
  }
  // "bytes=-0" ends here too, as first then equals size.
  if (first > last || first >= size) {
    range.kind = ByteRange::Kind::unsatisfiable;
    return range;
  }
  range.kind = ByteRange::Kind::part;
  range.first = first;
  range.last = last;
  return range;
}

}  // namespace kestrin::app::http
