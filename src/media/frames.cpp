#include "media/frames.hpp"

#include <algorithm>

#include "core/errors.hpp"
#include "core/number_format.hpp"
#include "media/clip_metadata_fields.hpp"
#include "media/media_files.hpp"
#include "platform/folders.hpp"
#include "media/path_text.hpp"
#include "media/still_frame.hpp"

namespace kestrin::media {
namespace {

constexpr double FRAME_FRACTIONS[FRAME_COUNT] = {0.05, 0.275, 0.5, 0.725, 0.95};
// The last frame stays this far before the end, where a seek still finds one.
constexpr double END_MARGIN_SECONDS = 0.05;

}  // namespace

FrameTimes frame_times(double duration) {
  const double latest = std::max(0.0, duration - END_MARGIN_SECONDS);
  FrameTimes times{};
  for (int i = 0; i < FRAME_COUNT; ++i) {
    double time = duration * FRAME_FRACTIONS[i];
    if (time < 0) time = 0;
    if (time > latest) time = latest;
    times[i] = round_decimals(time, 3);
  }
  return times;
}

FrameTimes extract_frames(const ToolPaths& tools, const std::string& clip, const std::string& cache,
                          const Json& metadata) {
  const double duration = metadata_duration(metadata);
  metadata_stream(metadata);  // refused before any run when it is missing
  platform::create_folders(cache);
  const FrameTimes times = frame_times(duration);
  // A clip whose quick seeks land where nothing decodes (a long-GOP
  // transport stream) fails them all alike: once one frame needed the
  // accurate seek, the frames after it start there.
  Seek first = Seek::quick;
  for (int i = 0; i < FRAME_COUNT; ++i) {
    const std::string final_file = join_path_text(cache, frame_file_name(i));
    if (file_present(final_file)) continue;
    const std::string temporary = join_path_text(cache, temporary_frame_file_name(i));
    publish_by_rename(temporary, final_file, "Could not extract frame at " + shortest_decimal(times[i]) + "s", [&] {
      first = take_still(StillRequest{tools, clip, metadata, times[i], temporary}, first);
    });
  }
  return times;
}

}  // namespace kestrin::media
