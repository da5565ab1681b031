#pragma once
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "media/source_tags.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::media {

// Runs ffprobe on the clip (path text) and returns its clip metadata: an
// object with `duration`, `width`, `height`, `fps`, `codec`, `stream`, in that
// order. Fails as the tool runner does, and with InvalidInput when the clip
// has no video stream, no positive duration, or the answer cannot be read.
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
