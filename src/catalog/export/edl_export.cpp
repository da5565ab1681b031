/*
 * Turns a selection of clips into EDL text with one numbered cut per clip. The timeline supplies
 * one frame base and one drop-frame mode, so the four timecodes of an event count alike and match
 * the FCM line. Names are reduced to what a line can carry before they are written.
 */
#include "catalog/export/edl_export.hpp"

#include <cstdio>

#include "catalog/export/export_text.hpp"
#include "catalog/export/export_timeline.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

constexpr const char* EDL_LINE_END = "\r\n";
constexpr std::size_t EDL_REEL_LIMIT = 8;
constexpr std::size_t EDL_TITLE_LIMIT = 70;
// Event numbers have three digits.
constexpr std::size_t EDL_EVENT_LIMIT = 999;

bool is_reel_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string edl_reel(const ExportClip& clip) {
  std::string reel;
  // Unsuitable characters are skipped, not replaced, and only kept ones count toward the limit:
  // "A-001.cam_12" gives "A001cam_".
  for (char c : clip.source_reel)
    if (is_reel_character(c) && reel.size() < EDL_REEL_LIMIT) reel += c;
  return reel.empty() ? "AX" : reel;
}

std::string edl_document(const std::vector<ExportClip>& clips, const std::string& name) {
  if (clips.size() > EDL_EVENT_LIMIT)
    throw InvalidInput("An EDL holds at most 999 clips. Export fewer clips, or choose FCPXML, MLT, ALE or CSV.");
  const Timeline timeline = timeline_of(clips);
  const int base = timeline.rate.timecode_base();
  auto timecode = [&](std::int64_t frames) { return format_timecode({frames, timeline.drop_frame}, base); };
  // The record side starts at one hour, where edit timelines start.
  const std::int64_t record_start =
      parse_timecode(timeline.drop_frame ? "01:00:00;00" : "01:00:00:00", base)->frames;

  // ascii_line leaves one byte per character, so the cut at the limit cannot split a character.
  std::string out = "TITLE: " + ascii_line(name).substr(0, EDL_TITLE_LIMIT) + EDL_LINE_END;
  out += std::string("FCM: ") + (timeline.drop_frame ? "DROP FRAME" : "NON-DROP FRAME") + EDL_LINE_END;
  int number = 0;
  for (const TimelineEvent& event : timeline.events) {
    const ExportClip& clip = *event.clip;
    char line[160];
    // Out times name the frame after the last one: 100 frames from 0 at base 25 end at
    // 00:00:04:00. With two-digit frame numbers a line takes 76 characters, which fits the buffer.
    std::snprintf(line, sizeof line, "%03d  %-8s %-6s%-9s%s %s %s %s", ++number, edl_reel(clip).c_str(), "V", "C",
                  timecode(event.source_in).c_str(), timecode(event.source_in + event.length).c_str(),
                  timecode(record_start + event.record_in).c_str(),
                  timecode(record_start + event.record_in + event.length).c_str());
    out += EDL_LINE_END;
    out += line;
    out += EDL_LINE_END;
    out += "* FROM CLIP NAME: " + single_line(clip.filename) + EDL_LINE_END;
    out += "* SOURCE FILE: " + single_line(clip.path) + EDL_LINE_END;
  }
  return out;
}

}  // namespace kestrin::catalog
