#include "media/media_files.hpp"

#include <filesystem>
#include <system_error>

#include "core/errors.hpp"
#include "platform/file_system.hpp"

namespace kestrin::media {

bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(platform::filesystem_path(path), error);
}

bool file_present(const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(platform::filesystem_path(path), error);
  return !error && size > 0;
}

void make_folders(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(platform::filesystem_path(path), error);
  if (error) throw IoFailure("Could not create the folder " + path + ": " + error.message());
}

void remove_file(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(platform::filesystem_path(path), error);
  if (error) throw IoFailure("Could not remove " + path + ": " + error.message());
}

void move_into_place(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(platform::filesystem_path(from), platform::filesystem_path(to), error);
  if (error) throw IoFailure("Could not move " + from + " to " + to + ": " + error.message());
}

}  // namespace kestrin::media
