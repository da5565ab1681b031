/*
 * Waits for a file that another process writes, accepting it only when it ends in a line feed, so
 * that a half-written line is not taken.
 */
#include <filesystem>

#include "support/lib/eventually.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::testing_support {

std::string wait_for_line_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  std::string content;
  bool ended = eventually([&] {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return false;
    content = read_file(path);
    return !content.empty() && content.back() == '\n';
  }, limit);
  // After a time-out content may hold an unfinished line, which is dropped.
  return ended ? content : "";
}

}  // namespace kestrin::testing_support
