/*
 * Lays the clips end to end on one frame grid. The first clip sets the rate, frames_at converts
 * each clip's start and length to it, and the running total becomes the next clip's record
 * position.
 */
#include "catalog/export/export_timeline.hpp"

#include <algorithm>

namespace kestrin::catalog {

std::optional<Timecode> source_start(const ExportClip& clip) {
  if (clip.source_timecode.empty()) return std::nullopt;
  const FrameRate rate = clip.rate();
  auto timecode = parse_timecode(clip.source_timecode, rate.timecode_base());
  // Base 30 serves both 30 and 29.97, so a drop-frame text can parse at exactly 30 fps; it is
  // discarded here.
  if (timecode && timecode->drop_frame && !rate.allows_drop_frame()) return std::nullopt;
  return timecode;
}

RationalTime source_start_time(const ExportClip& clip) {
  auto start = source_start(clip);
  return start ? clip.rate().time_of(start->frames) : RationalTime{};
}

// 100 frames of 25 fps at 30000/1001 give 3000000 / 25025, so 119.
std::int64_t frames_at(const FrameRate& rate, std::int64_t frames, const FrameRate& clip_rate) {
  if (rate == clip_rate) return frames;
  // frames × (clip seconds per frame) × (frames per second), exactly: the
  // limits of FrameRate keep the product inside 64 bits.
  const std::int64_t numerator = frames * clip_rate.denominator * rate.numerator;
  const std::int64_t denominator = clip_rate.numerator * rate.denominator;
  return numerator / denominator;
}

Timeline timeline_of(const std::vector<ExportClip>& clips) {
  Timeline timeline;
  if (!clips.empty()) {
    timeline.rate = clips.front().rate();
    auto first_start = source_start(clips.front());
    timeline.drop_frame = timeline.rate.allows_drop_frame() && first_start && first_start->drop_frame;
  }
  timeline.events.reserve(clips.size());
  for (const ExportClip& clip : clips) {
    const FrameRate rate = clip.rate();
    const auto start = source_start(clip);
    // One 50 fps frame on a 25 fps timeline rounds down to 0, hence the minimum of 1.
    TimelineEvent event{&clip, start, start ? frames_at(timeline.rate, start->frames, rate) : 0,
                        std::max<std::int64_t>(1, frames_at(timeline.rate, clip.frames(), rate)), timeline.length};
    timeline.length += event.length;
    timeline.events.push_back(event);
  }
  return timeline;
}

}  // namespace kestrin::catalog
