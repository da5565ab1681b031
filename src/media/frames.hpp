#pragma once
// The five still frames of a clip, kept in its clip cache folder as
// frame-0.jpg … frame-4.jpg.
#include <array>
#include <string>

#include "core/json.hpp"
#include "media/cache_files.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::media {

using FrameTimes = std::array<double, FRAME_COUNT>;

// Seconds of the five frames, in frame order: 5 %, 27.5 %, 50 %, 72.5 % and
// 95 % into the clip, never later than 0.05 s before its end nor before its
// start, rounded to 3 decimals.
FrameTimes frame_times(double duration);

// Writes each frame that is not present (missing or empty) into the cache
// folder (path text; created when missing), taking the metadata's `duration`,
// `stream` and picture members, and returns the five times. Frames already
// present cost no tool run; a frame that a quick seek cannot give is taken
// the next sound way (see take_still). Fails as take_still does, and with
// InvalidInput when the metadata lacks a usable duration or stream.
FrameTimes extract_frames(const ToolPaths& tools, const std::string& clip, const std::string& cache,
                          const Json& metadata);

}  // namespace kestrin::media
