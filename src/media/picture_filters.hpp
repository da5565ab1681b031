#pragma once
// The picture filters of the stills and the preview: interlaced fields woven
// into whole frames, pixels made square, the picture fitted into its box, and
// a high dynamic range mapped to the standard range of BT.709 that JPEG stills,
// H.264 previews and the vision model expect.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "media/tool_runner.hpp"

namespace kestrin::media {

// How a high dynamic range is brought down, best first. The exact way needs
// FFmpeg's zscale and tonemap filters, which not every build has; the
// approximate one converts the colours with the colorspace filter and lifts
// contrast and saturation; the last leaves the picture as it is.
enum class ToneMapping { exact, approximate, none };

// The -vf text of a still: within 768 × 432, aspect kept.
std::string still_filters(const Json& metadata, ToneMapping mapping);
// The -vf text of the preview: within 960 × 540 with even sides, aspect kept,
// 24 frames per second.
std::string preview_filters(const Json& metadata, ToneMapping mapping);

// Runs the command that `command_for` makes for a tone mapping, from the
// exact one down, taking the next only while FFmpeg reports that a filter the
// mapping needs does not exist. Clips of a standard range run once. Returns
// the last run; fails as run_tool does.
ToolRun run_with_tone_mapping(const Json& metadata,
                              const std::function<std::vector<std::string>(ToneMapping)>& command_for,
                              double timeout_seconds);

}  // namespace kestrin::media
