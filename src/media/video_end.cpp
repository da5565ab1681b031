/*
 * Finds the time of a clip's last video frame by asking ffprobe for the packet times near its end
 * and taking the latest. last_frame_time builds the command and tells a failed run from an answer
 * without a usable time; last_frame_time_from_packets works on the JSON text alone.
 */
#include "media/video_end.hpp"

#include <algorithm>
#include <charconv>

#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "media/clip_metadata_fields.hpp"
#include "media/tool_runner.hpp"

namespace kestrin::media {
namespace {

std::optional<double> seconds_in(const Json& owner, const char* key) {
  const Json* found = json_member(owner, key, JsonType::text);
  if (!found) return std::nullopt;
  const std::string& text = found->get_ref<const std::string&>();
  double value = 0;
  // The whole text must be a number: "12.5s" is refused rather than read as 12.5.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;  // "N/A"
  return value;
}

}  // namespace

std::optional<double> last_frame_time_from_packets(std::string_view answer) {
  Json parsed;
  try {
    parsed = parse_json(to_valid_utf8(answer));
  } catch (const InvalidInput&) {
    return std::nullopt;
  }
  std::optional<double> latest;
  if (const Json* packets = json_member(parsed, "packets", JsonType::array)) {
    for (const Json& packet : *packets) {
      std::optional<double> time = seconds_in(packet, "pts_time");
      // Packets come in decoding order, so with B-frames the last one listed need not be shown
      // last.
      if (time && (!latest || *time > *latest)) latest = time;
    }
  }
  if (!latest) return std::nullopt;
  const Json* format = json_member(parsed, "format", JsonType::object);
  // With a start of 1.4 and a latest time of 11.4 the result is 10; a missing start counts as 0.
  double start = format ? seconds_in(*format, "start_time").value_or(0) : 0;
  return std::max(0.0, *latest - start);
}

LastFrame last_frame_time(const ToolPaths& tools, const std::string& clip, const Json& metadata) {
  // A 200-second clip is read from 140, a 45-second one from 0.
  const double from = std::max(0.0, metadata_duration(metadata) - LAST_FRAME_WINDOW_SECONDS);
  // "+" counts the interval from the clip's start, not from its first time stamp.
  ToolRun result = run_tool({tools.ffprobe, "-v", "error", "-select_streams", std::to_string(metadata_stream(metadata)),
                             "-read_intervals", "+" + shortest_decimal(from) + "%", "-show_entries",
                             "format=start_time:packet=pts_time", "-of", "json", clip},
                            TOOL_TIMEOUT_SECONDS);
  if (result.exit_code != 0) return {};
  return {true, last_frame_time_from_packets(result.standard_output)};
}

}  // namespace kestrin::media
