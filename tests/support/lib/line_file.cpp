/*
 * Polls a file until its content ends in a newline, so a half-written line is not returned; an
 * empty string means the limit passed.
 */
#include <filesystem>
#include <thread>

#include "support/lib/ffmpeg_stand_ins.hpp"
#include "support/lib/temp_folder.hpp"

namespace kestrin::testing_support {

std::string wait_for_line_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::error_code error;
    if (std::filesystem::exists(path, error)) {
      std::string content = read_file(path);
      if (!content.empty() && content.back() == '\n') return content;
    }
    // Checked after the file, so even a zero limit gets one look.
    if (std::chrono::steady_clock::now() >= deadline) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace kestrin::testing_support
