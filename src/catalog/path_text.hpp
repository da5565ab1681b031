#pragma once
// Internal to the catalogue: conversions between UTF-8 path text and
// filesystem paths that stay lossless on Windows, where path::string() would
// use the ANSI code page.
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrin::catalog {

inline std::filesystem::path path_from_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string text_of(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace kestrin::catalog
