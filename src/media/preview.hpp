#pragma once
// The playback preview of a clip, kept in its clip cache folder as preview.mp4.
#include <string>

#include "core/json.hpp"
#include "media/cache_files.hpp"
#include "media/tool_paths.hpp"
#include "media/tool_runner.hpp"

namespace kestrin::media {

// Returns the path of preview.mp4 in the cache folder (path text), encoding it
// first unless it is present (exists and is not empty): H.264 in MP4, the first
// 12 seconds of the metadata's `stream`, within 960 × 540 with even sides, 24
// frames per second, no audio, index at the front. Fails as the tool runner
// does (time-out 120 s unless `timeout_seconds` says otherwise), with
// ServiceFailure when the tool wrote nothing, and with InvalidInput when the
// metadata lacks a usable stream.
std::string make_preview(const ToolPaths& tools, const std::string& clip, const std::string& cache,
                         const Json& metadata, double timeout_seconds = PREVIEW_TIMEOUT_SECONDS);

}  // namespace kestrin::media
