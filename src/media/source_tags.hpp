#pragma once
// What a file says of itself that the clip metadata leaves out: the start
// timecode and the reel name cameras and editors write into its tags.
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace kestrin::media {

struct SourceTags {
  std::string timecode;  // "HH:MM:SS:FF" (";" before the frames for drop frame); empty when none
  std::string reel;      // empty when none
};

// From ffprobe's JSON answer (-show_format -show_streams): the `timecode`
// tag of the format, else of the first video stream, else of any stream (a
// QuickTime timecode track); the `reel_name` tag in the same order. Values
// are trimmed, kept only when they are short single-line text, and a
// timecode only in the form above.
SourceTags source_tags_from_probe(const Json& answer);

}  // namespace kestrin::media
