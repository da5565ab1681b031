/*
 * Runs an external program under a time limit and turns its failures into ServiceFailure texts.
 * run_tool throws on a time-out but hands back a non-zero exit for the caller to judge; run builds
 * on it and throws for that too, with the end of the error output as its message.
 */
#include "media/tool_runner.hpp"

#include <chrono>
#include <cmath>

#include "core/errors.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "platform/process.hpp"

namespace kestrin::media {
namespace {

std::string seconds_text(double seconds) {
  // Whole numbers lose their decimals: 90.0 gives "90", while 0.5 takes the other path. The bound
  // keeps infinity and values too large for long long out of the cast.
  if (seconds == std::floor(seconds) && std::fabs(seconds) < 1e15)
    return std::to_string(static_cast<long long>(seconds));
  return shortest_decimal(seconds);
}

// The command as a person would type it, for the time-out message.
std::string command_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    bool plain = !argument.empty() && argument.find_first_of(" \t\"'") == std::string::npos;
    if (plain) {
      line += argument;
      continue;
    }
    line += '"';
    for (char c : argument) {
      // Escaped only inside quotes: C:\My Clips\a.mp4 is shown with doubled backslashes, C:\a.mp4
      // as it is.
      if (c == '"' || c == '\\') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& arguments, double timeout_seconds) {
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(timeout_seconds));
  platform::ProcessOutput output = platform::run_process(arguments, limit);
  if (output.timed_out) {
    std::string unit = timeout_seconds == 1 ? " second" : " seconds";
    throw ServiceFailure("The video tool did not finish within " + seconds_text(timeout_seconds) + unit +
                         " and was stopped: " + command_line(arguments));
  }
  return ToolRun{output.exit_code, std::move(output.standard_output), std::move(output.error_output)};
}

std::string tool_error_text(const ToolRun& run) {
  // Repaired first, because the cut below counts code points.
  std::string text = trim(to_valid_utf8(run.error_output));
  if (text.empty()) return "Video processing failed";
  return last_code_points(text, ERROR_TAIL_LENGTH);
}

std::string run(const std::vector<std::string>& arguments, double timeout_seconds) {
  ToolRun result = run_tool(arguments, timeout_seconds);
  if (result.exit_code != 0) throw ServiceFailure(tool_error_text(result));
  return std::move(result.standard_output);
}

}  // namespace kestrin::media
