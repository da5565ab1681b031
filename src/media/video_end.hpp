#pragma once
// Where a clip's video really ends, which its container's duration can
// overstate: by a frame's length in a time-lapse, by a longer audio stream,
// or by much more in a file whose copy stopped half-way.
#include <optional>
#include <string>

#include "core/json.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::media {

// How much of the clip's end is read for its packets.
inline constexpr double LAST_FRAME_WINDOW_SECONDS = 60;

struct LastFrame {
  bool read = false;           // the tool answered
  std::optional<double> time;  // nothing when the clip's last minute holds no frame
};

// The time of the last video frame of the metadata's `stream`, in seconds
// from the clip's start as FFmpeg seeks them, read by ffprobe from the packets
// of the clip's last minute (no picture is decoded). Fails as the tool runner
// does on a time-out or a tool that cannot start.
LastFrame last_frame_time(const ToolPaths& tools, const std::string& clip, const Json& metadata);

// The JSON answer of that ffprobe run, read: the latest packet time less the
// clip's start time.
std::optional<double> last_frame_time_from_packets(std::string_view answer);

}  // namespace kestrin::media
