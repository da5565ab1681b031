/*
 * Builds the paths of a workspace's FFmpeg programs as plain text and tests on request whether
 * they exist. No result is kept, so each query asks again and notices tools installed meanwhile.
 */
#include "media/tool_paths.hpp"

#include "media/media_files.hpp"
#include "media/path_text.hpp"
#include "platform/conventions.hpp"

namespace kestrin::media {
ToolPaths ToolPaths::in_workspace(const std::string& workspace) {
  ToolPaths paths;
  paths.bin = join_path_text(join_path_text(join_path_text(workspace, "runtime"), "ffmpeg"), "bin");
  paths.ffprobe = join_path_text(paths.bin, std::string("ffprobe") + platform::program_suffix());
  paths.ffmpeg = join_path_text(paths.bin, std::string("ffmpeg") + platform::program_suffix());
  return paths;
}

bool ToolPaths::ffmpeg_installed() const { return file_exists(ffmpeg); }

bool ToolPaths::installed() const { return file_exists(ffprobe) && file_exists(ffmpeg); }

// Repeats the folder composed by in_workspace, so both must change together.
std::string tools_missing_message() {
  return std::string("FFmpeg is not installed in this workspace (runtime/ffmpeg/bin has no ffprobe or ffmpeg). Run ") +
         platform::setup_command() + " first.";
}

}  // namespace kestrin::media
