#pragma once
#include <string>

namespace kestrin::media {

// Where the workspace's private FFmpeg tools are: BIN is
// <workspace>/runtime/ffmpeg/bin, holding ffprobe and ffmpeg (".exe" on Windows).
// An explicit value rather than a global, so that each caller names its workspace.
struct ToolPaths {
  std::string bin;
  std::string ffprobe;
  std::string ffmpeg;

  static ToolPaths in_workspace(const std::string& workspace);

  // Whether ffmpeg exists in BIN, as the health report tells.
  bool ffmpeg_installed() const;
  // Whether both tools exist in BIN, as every clip's analysis needs.
  bool installed() const;
};

// The refusal of work that needs the tools while they are missing, naming
// the set-up command that installs them.
std::string tools_missing_message();

}  // namespace kestrin::media
