#include "media/apple_double.hpp"

#include "media/media_files.hpp"

namespace kestrin::media {
namespace {

// The length is given because the first byte is zero, where a plain C string would end.
constexpr std::string_view SIGNATURE("\x00\x05\x16\x07", 4);

}  // namespace

bool is_apple_double_companion(std::string_view name, const std::string& path) {
  return name.starts_with("._") && file_start(path, SIGNATURE.size()) == SIGNATURE;
}

}  // namespace kestrin::media
