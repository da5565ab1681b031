#pragma once
// The runtime tree below <workspace>/runtime, and the two markers that tell
// whether a runtime is installed. Start-up, the health report, the installers
// and the model server's start all ask here.
#include <string>
#include <string_view>

namespace kestrin::provisioning {

// A path text below a folder; `relative` may use "/" on every system.
std::string path_below(std::string_view folder, std::string_view relative);

struct RuntimeLayout {
  std::string runtime;  // RUNTIME

  static RuntimeLayout of_workspace(std::string_view workspace);

  std::string downloads() const { return path_below(runtime, "downloads"); }
  std::string ollama() const { return path_below(runtime, "ollama"); }
  std::string ffmpeg() const { return path_below(runtime, "ffmpeg"); }
  std::string ffmpeg_extracted() const { return path_below(runtime, "ffmpeg-extracted"); }
};

// The model server program of this system (runtime/ollama/ollama.exe on
// Windows, runtime/ollama/bin/ollama on Linux): the marker of its
// installation and the program the preparation job starts.
std::string ollama_marker(std::string_view workspace);
// runtime/ffmpeg/bin/ffmpeg with this system's program suffix.
std::string ffmpeg_marker(std::string_view workspace);

// Whether the marker file exists (following links).
bool marker_present(std::string_view marker);

}  // namespace kestrin::provisioning
