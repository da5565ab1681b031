#pragma once
// The one way the media tools run FFmpeg's programs.
#include <string>
#include <vector>

namespace kestrin::media {

inline constexpr double TOOL_TIMEOUT_SECONDS = 90;
inline constexpr double PREVIEW_TIMEOUT_SECONDS = 120;
// Error output is cut to this many code points, its end kept.
inline constexpr size_t ERROR_TAIL_LENGTH = 900;

// Runs arguments[0] (the tool's path) with the other elements as its
// arguments, one by one, and returns its standard output as bytes.
// Fails with
// - FileMissing / IoFailure with the system's text when the tool cannot start;
// - ServiceFailure naming the command and the seconds when it does not end in
//   time (it is killed with everything it started);
// - ServiceFailure with the last 900 code points of its trimmed error output,
//   or "Video processing failed" when that is empty, when it exits non-zero.
std::string run(const std::vector<std::string>& arguments, double timeout_seconds = TOOL_TIMEOUT_SECONDS);

}  // namespace kestrin::media
