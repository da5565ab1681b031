#pragma once
// The selection as the exported timelines lay it out: the clips one after
// another, each whole, at the rate of the first clip (as an editor's new
// timeline takes the rate of the first clip put into it).
#include <cstdint>
#include <optional>
#include <vector>

#include "catalog/export/export_clip.hpp"
#include "catalog/export/export_time.hpp"

namespace kestrin::catalog {

struct TimelineEvent {
  const ExportClip* clip;
  // The file's own start timecode at its own rate, when it carries one.
  std::optional<Timecode> source_start;
  // That start in timeline frames (0 without one).
  std::int64_t source_in;
  // The clip's whole length in timeline frames: no more than the clip holds,
  // at least one frame.
  std::int64_t length;
  std::int64_t record_in;  // where it starts on the timeline, in its frames
};

struct Timeline {
  FrameRate rate;
  // Timecodes of the timeline count drop frame: its rate has it and the
  // first clip's own timecode uses it.
  bool drop_frame = false;
  std::vector<TimelineEvent> events;
  std::int64_t length = 0;  // frames
};

// The clips must outlive the timeline.
Timeline timeline_of(const std::vector<ExportClip>& clips);

// The file's start timecode at its own rate; nothing when it carries none
// (or none that can be read at that rate).
std::optional<Timecode> source_start(const ExportClip& clip);

// The clip's start as exact seconds: its timecode, else 0.
RationalTime source_start_time(const ExportClip& clip);

// Frames of `rate` that fit into `frames` of `clip_rate`, rounded down.
std::int64_t frames_at(const FrameRate& rate, std::int64_t frames, const FrameRate& clip_rate);

}  // namespace kestrin::catalog
