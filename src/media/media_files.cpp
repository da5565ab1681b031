#include "media/media_files.hpp"

#include <filesystem>
#include <system_error>

#include "core/errors.hpp"

namespace kestrin::media {
namespace {

std::filesystem::path native(const std::string& text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

bool ends_with_separator(const std::string& text) {
  if (text.empty()) return false;
#ifdef _WIN32
  return text.back() == '\\' || text.back() == '/';
#else
  return text.back() == '/';
#endif
}

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
#ifdef _WIN32
  constexpr char separator = '\\';
#else
  constexpr char separator = '/';
#endif
  if (folder.empty() || ends_with_separator(folder)) return folder + name;
  return folder + separator + name;
}

bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(native(path), error);
}

bool file_present(const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(native(path), error);
  return !error && size > 0;
}

void make_folders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(native(path), error);
  if (error) throw IoFailure("Could not create the folder " + path + ": " + error.message());
}

void remove_file(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(native(path), error);
  if (error) throw IoFailure("Could not remove " + path + ": " + error.message());
}

void move_into_place(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(native(from), native(to), error);
  if (error) throw IoFailure("Could not move " + from + " to " + to + ": " + error.message());
}

}  // namespace kestrin::media
