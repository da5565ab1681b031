/*
 * Wraps file system steps on path texts and publishes finished files under their final names.
 * publish_by_rename ties the helpers together: it discards an old temporary, lets the caller
 * write, checks the result and moves it. The yes-or-no queries answer false on an error, while
 * removing and moving throw IoFailure.
 */
#include "media/media_files.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/errors.hpp"
#include "platform/file_system.hpp"

namespace kestrin::media {
namespace {

void move_into_place(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::rename(platform::filesystem_path(from), platform::filesystem_path(to), error);
  if (error) throw IoFailure("Could not move " + from + " to " + to + ": " + error.message());
}

}  // namespace

bool file_exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(platform::filesystem_path(path), error);
}

bool file_present(const std::string& path) {
  std::error_code error;
  auto size = std::filesystem::file_size(platform::filesystem_path(path), error);
  return !error && size > 0;
}

void discard_file(const std::string& path) {
  std::error_code error;
  // A missing file is no error: remove then returns false and leaves the error clear.
  std::filesystem::remove(platform::filesystem_path(path), error);
  if (error) throw IoFailure("Could not remove " + path + ": " + error.message());
}

std::string file_start(const std::string& path, std::size_t count) {
  std::ifstream in(platform::filesystem_path(path), std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // Reaching the end early puts the stream in a failed state, and gcount tells what arrived: a
  // 5-byte file asked for 12 gives 5 bytes.
  bytes.resize(in ? count : static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void publish_by_rename(const std::string& temporary, const std::string& final_file,
                       const std::string& nothing_written, const std::function<void()>& write) {
  discard_file(temporary);
  try {
    write();
    if (!file_present(temporary)) throw ServiceFailure(nothing_written);
    move_into_place(temporary, final_file);
  } catch (...) {
    // A tool that failed half-way (a full disk) leaves its partial output.
    std::error_code ignored;
    // The clean-up's own error is dropped so that the first failure is the one rethrown.
    std::filesystem::remove(platform::filesystem_path(temporary), ignored);
    throw;
  }
}

}  // namespace kestrin::media
