/*
 * Sets up and swaps the tools in a workspace's bin folder. Each tool starts as a link to the
 * system's program, and replace_tool puts a script in its place. record_calls builds on that with
 * a script that logs its arguments and hands over to the real program; calls reads the log back.
 */
#include "support/lib/files/ffmpeg_workspace.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/process.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"
#include "support/lib/stand_ins/shell_script.hpp"

namespace kestrin::testing_support {

std::string find_on_path(const std::string& name) { return platform::find_program(name).value_or(""); }

bool system_ffmpeg_available() { return !find_on_path("ffmpeg").empty() && !find_on_path("ffprobe").empty(); }

void link_system_ffmpeg(const std::string& bin) {
  std::filesystem::create_directories(bin);
  for (const char* name : {"ffmpeg", "ffprobe"}) {
    std::string real = find_on_path(name);
    if (real.empty()) throw std::runtime_error(std::string(name) + " is not on PATH");
    // Throws when the name already exists, so a bin folder can be linked only once.
    std::filesystem::create_symlink(real, std::filesystem::path(bin) / name);
  }
}

FfmpegWorkspace::FfmpegWorkspace() { link_system_ffmpeg(bin()); }

std::string FfmpegWorkspace::bin() const { return (folder_.path() / "runtime" / "ffmpeg" / "bin").string(); }

std::string FfmpegWorkspace::tool(const std::string& name) const { return bin() + "/" + name; }

std::string FfmpegWorkspace::cache(const std::string& name) const {
  return (folder_.path() / "data" / "cache" / name).string();
}

void FfmpegWorkspace::record_calls(const std::string& name) {
  std::string real = find_on_path(name);
  if (real.empty()) throw std::runtime_error(name + " is not on PATH");
  std::string log = tool(name) + ".calls";
  // The real program is named by the path found on PATH and takes over the script's process, so
  // the caller gets its exit code and output directly.
  replace_tool(name, record_arguments_line(log) + "exec " + single_quoted(real) + " \"$@\"");
}

void FfmpegWorkspace::replace_tool(const std::string& name, const std::string& script_body) {
  // The tool may still be a link, and writing through it would change the system's own program.
  remove_tool(name);
  write_script(tool(name), script_body);
}

// Removes the link, not its target; a tool already gone is no error. The .calls log stays.
void FfmpegWorkspace::remove_tool(const std::string& name) { std::filesystem::remove(tool(name)); }

std::vector<std::vector<std::string>> FfmpegWorkspace::calls(const std::string& name) const {
  return recorded_calls(tool(name) + ".calls");
}

}  // namespace kestrin::testing_support
