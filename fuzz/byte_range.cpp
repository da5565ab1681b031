// Range headers against files of any size: a range given back always lies
// within the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/http/byte_range.hpp"

using namespace kestrin::app::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t file_size;
  std::memcpy(&file_size, data, 8);
  if (data[0] & 1) file_size %= 4096;  // small files too, where edge cases are
  std::string_view header(reinterpret_cast<const char*>(data) + 8, size - 8);
  ByteRange range = parse_byte_range(header, file_size);
  if (range.kind == ByteRange::Kind::part && !(range.first <= range.last && range.last < file_size)) std::abort();
  if (header.empty() && range.kind != ByteRange::Kind::whole) std::abort();
  return 0;
}
