#include "media/tool_paths.hpp"

#include "media/media_files.hpp"
#include "media/path_text.hpp"

namespace kestrin::media {
namespace {

#ifdef _WIN32
constexpr const char* PROGRAM_SUFFIX = ".exe";
#else
constexpr const char* PROGRAM_SUFFIX = "";
#endif

}  // namespace

ToolPaths ToolPaths::in_workspace(const std::string& workspace) {
  ToolPaths paths;
  paths.bin = join_path_text(join_path_text(join_path_text(workspace, "runtime"), "ffmpeg"), "bin");
  paths.ffprobe = join_path_text(paths.bin, std::string("ffprobe") + PROGRAM_SUFFIX);
  paths.ffmpeg = join_path_text(paths.bin, std::string("ffmpeg") + PROGRAM_SUFFIX);
  return paths;
}

bool ToolPaths::ffmpeg_installed() const { return file_exists(ffmpeg); }

}  // namespace kestrin::media
