/*
 * Derives the paths of the runtime tree from the workspace folder and tests for marker files.
 * Apart from marker_present, nothing here looks at the disk.
 */
#include "provisioning/runtime_layout.hpp"

#include <filesystem>
#include <system_error>

#include "platform/file_system.hpp"
#include "provisioning/system_runtime.hpp"

namespace kestrin::provisioning {

std::string path_below(std::string_view folder, std::string_view relative) {
  // An absolute `relative` would replace `folder` instead of being joined to it.
  std::filesystem::path joined = platform::filesystem_path(folder) / platform::filesystem_path(relative);
  // One separator style throughout lets callers compare two results as text.
  return platform::path_text_of(joined.make_preferred());
}

RuntimeLayout RuntimeLayout::of_workspace(std::string_view workspace) {
  return RuntimeLayout{path_below(workspace, "runtime")};
}

std::string ollama_marker(std::string_view workspace) {
  return path_below(RuntimeLayout::of_workspace(workspace).ollama(), this_system_sources().ollama.marker);
}

std::string ffmpeg_marker(std::string_view workspace) {
  return path_below(RuntimeLayout::of_workspace(workspace).ffmpeg(), this_system_sources().ffmpeg.marker);
}

bool marker_present(std::string_view marker) {
  // With the error code a failed lookup does not throw; it counts as "not present".
  std::error_code error;
  return std::filesystem::exists(platform::filesystem_path(marker), error);
}

}  // namespace kestrin::provisioning
