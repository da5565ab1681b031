#pragma once
// One still of a clip, taken by the first way that gives a picture: a quick
// seek in the input; an accurate seek, decoding from well before the time
// (transport streams with long groups of pictures, where the quick seek lands
// where no picture can be decoded); and, for a time after the clip's last
// frame (a time-lapse's last second, a video stream shorter than its
// container says), that last frame.
#include <string>

#include "core/json.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::media {

enum class Seek { quick, accurate };

struct StillRequest {
  const ToolPaths& tools;
  const std::string& clip;
  const Json& metadata;  // its `duration`, `fps`, `stream` and picture members are used
  double time;           // seconds
  std::string output;    // the JPEG file to write
};

// Writes the still into the output file, trying the ways from `first` on,
// and returns the seek that gave it (the last frame counts as accurate).
// Fails with ServiceFailure "Could not extract frame at <t>s" (with the
// tool's text under its heading) when no way gives a picture, or with a
// sentence about a truncated file when the video stops well before the
// container's end; as the tool runner does on a time-out.
Seek take_still(const StillRequest& request, Seek first = Seek::quick);

}  // namespace kestrin::media
