#pragma once
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "media/source_tags.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::media {

// Runs ffprobe on the clip (path text) and returns its clip metadata: an
// object with `duration`, `width`, `height` (the size as shown, so turned by
// a quarter-turn rotation), `fps`, `codec`, `stream`, in that order, then
// `field_order` for an interlaced picture and `color_transfer` for a high
// dynamic range one ("smpte2084", "arib-std-b67"). Fails with InvalidInput
// "The file is empty (0 bytes)…" without running the tool, with the file
// status's failure, with ServiceFailure when ffprobe fails (a sentence saying
// whether the file looks truncated or is no video, then the tool's text
// under its heading), as the tool runner does on a time-out, and with
// InvalidInput when the clip has no video stream, no positive duration, or
// the answer cannot be read.
Json probe(const ToolPaths& tools, const std::string& clip);

// The clip metadata and the file's own timecode and reel name, from one run
// of ffprobe; fails as probe does.
struct ProbedClip {
  Json metadata;
  SourceTags tags;
};
ProbedClip probe_clip(const ToolPaths& tools, const std::string& clip);

// The clip metadata read from ffprobe's JSON answer (the second half of probe).
Json clip_metadata_from_probe_output(std::string_view output);

}  // namespace kestrin::media
