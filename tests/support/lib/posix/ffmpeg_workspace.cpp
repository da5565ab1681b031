/*
 * Lays out a temporary folder whose bin directory links to the ffmpeg and ffprobe found on PATH. A
 * test can then remove a tool, put a script in its place, or have its calls recorded by a script
 * that logs the arguments and becomes the real program. The log lies beside the tool, and calls()
 * turns it back into argument lists.
 */
#include "support/lib/ffmpeg_workspace.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "platform/process.hpp"
#include "support/lib/ffmpeg_stand_ins.hpp"

namespace kestrin::testing_support {
namespace {

// Separates the arguments of one recorded call: a byte no test argument holds.
constexpr char FIELD_SEPARATOR = '\037';

// Inside single quotes the shell treats nothing as special, so a quote has to close the string,
// appear escaped and reopen it: it's becomes 'it'\''s'.
std::string single_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

}  // namespace

std::string find_on_path(const std::string& name) { return platform::find_program(name).value_or(""); }

bool system_ffmpeg_available() { return !find_on_path("ffmpeg").empty() && !find_on_path("ffprobe").empty(); }

FfmpegWorkspace::FfmpegWorkspace() {
  folder_.make_folder("runtime/ffmpeg/bin");
  for (const char* name : {"ffmpeg", "ffprobe"}) {
    std::string real = find_on_path(name);
    if (real.empty()) throw std::runtime_error(std::string(name) + " is not on PATH");
    std::filesystem::create_symlink(real, tool(name));
  }
}

std::string FfmpegWorkspace::bin() const { return (folder_.path() / "runtime" / "ffmpeg" / "bin").string(); }

std::string FfmpegWorkspace::tool(const std::string& name) const { return bin() + "/" + name; }

std::string FfmpegWorkspace::cache(const std::string& name) const {
  return (folder_.path() / "data" / "cache" / name).string();
}

void FfmpegWorkspace::record_calls(const std::string& name) {
  std::string real = find_on_path(name);
  if (real.empty()) throw std::runtime_error(name + " is not on PATH");
  std::string log = tool(name) + ".calls";
  // "$*" joins the arguments with the first character of IFS, so -i and a.mkv become one line with
  // the separator between them. The parentheses confine the changed IFS to a subshell, and "$@"
  // hands the arguments on unaltered.
  replace_tool(name, "( IFS=$(printf '\\037'); printf '%s\\n' \"$*\" ) >> " + single_quoted(log) + "\nexec " +
                         single_quoted(real) + " \"$@\"");
}

void FfmpegWorkspace::replace_tool(const std::string& name, const std::string& script_body) {
  // The tool may still be a symlink, and writing through it could change the real program.
  remove_tool(name);
  write_script(tool(name), script_body);
}

void FfmpegWorkspace::remove_tool(const std::string& name) { std::filesystem::remove(tool(name)); }

std::vector<std::vector<std::string>> FfmpegWorkspace::calls(const std::string& name) const {
  std::vector<std::vector<std::string>> calls;
  std::string log = tool(name) + ".calls";
  if (!std::filesystem::exists(log)) return calls;
  std::stringstream lines(read_file(log));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> arguments;
    size_t start = 0;
    while (true) {
      // For "-i", separator, "a" the first pass finds the end at 2 and stores "-i"; the next
      // starts at 3 and stores the rest. Empty arguments are kept, so an empty line yields one
      // empty argument.
      size_t end = line.find(FIELD_SEPARATOR, start);
      arguments.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    calls.push_back(std::move(arguments));
  }
  return calls;
}

}  // namespace kestrin::testing_support
