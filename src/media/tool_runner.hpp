#pragma once
// The one way the media tools run FFmpeg's programs.
#include <string>
#include <vector>

namespace kestrin::media {

inline constexpr double TOOL_TIMEOUT_SECONDS = 90;
inline constexpr double PREVIEW_TIMEOUT_SECONDS = 120;
// Error output is cut to this many code points, its end kept.
inline constexpr size_t ERROR_TAIL_LENGTH = 900;

// A run that ended by itself, whatever its exit status.
struct ToolRun {
  int exit_code = 0;
  std::string standard_output;  // bytes
  std::string error_output;     // bytes
};

// Runs arguments[0] (the tool's path) with the other elements as its
// arguments, one by one. Fails with
// - FileMissing / IoFailure with the system's text when the tool cannot start;
// - ServiceFailure naming the command and the seconds when it does not end in
//   time (it is killed with everything it started).
ToolRun run_tool(const std::vector<std::string>& arguments, double timeout_seconds = TOOL_TIMEOUT_SECONDS);

// The tool's own account of a failed run: the last 900 code points of its
// trimmed error output (invalid UTF-8 replaced), or "Video processing failed"
// when that is empty.
std::string tool_error_text(const ToolRun& run);

// run_tool, returning the standard output as bytes; a non-zero exit fails
// with ServiceFailure carrying tool_error_text.
std::string run(const std::vector<std::string>& arguments, double timeout_seconds = TOOL_TIMEOUT_SECONDS);

}  // namespace kestrin::media
