/*
 * Writes a selection of clips as tab-delimited ALE text. The clips are first laid out by
 * timeline_of, whose one rate and drop-frame choice shape the timecodes of all rows, while the FPS
 * column shows the rate of the clip itself. Heading, column names and data rows are then appended
 * in that order to one string.
 */
#include "catalog/export/ale_export.hpp"

#include <array>

#include "catalog/export/export_text.hpp"
#include "catalog/export/export_timeline.hpp"

namespace kestrin::catalog {
namespace {

constexpr const char* ALE_LINE_END = "\r\n";

constexpr std::array ALE_COLUMNS = {"Name",        "Tracks", "Start",       "End",      "Duration", "Tape",
                                "Source File", "FPS",    "Description", "Keywords", "Shot Type"};

// The picture formats Avid names; anything else is CUSTOM.
std::string video_format(const std::vector<ExportClip>& clips) {
  // The first clip alone decides the format for the whole file; an empty selection has height 0
  // and so gives CUSTOM.
  const std::int64_t height = clips.empty() ? 0 : clips.front().height;
  switch (height) {
    case 1080: return "1080";
    case 720: return "720";
    case 576: return "PAL";
    case 480:
    case 486: return "NTSC";
    default: return "CUSTOM";
  }
}

std::string name_without_extension(const std::string& filename) {
  // A dot in first place does not start an extension: "a.b.mov" gives "a.b", but ".mov" stays
  // whole.
  auto dot = filename.rfind('.');
  return dot == std::string::npos || dot == 0 ? filename : filename.substr(0, dot);
}

template <class Fields>
void append_ale_line(std::string& out, const Fields& fields) {
  bool first = true;
  for (const auto& field : fields) {
    if (!first) out += '\t';
    first = false;
    // A tab or line break inside a field would shift the columns, so single_line turns it into a
    // space.
    out += single_line(field);
  }
  out += ALE_LINE_END;
}

}  // namespace

std::string ale_document(const std::vector<ExportClip>& clips) {
  const Timeline timeline = timeline_of(clips);
  const int base = timeline.rate.timecode_base();
  auto timecode = [&](std::int64_t frames) { return format_timecode({frames, timeline.drop_frame}, base); };

  std::string out = std::string("Heading") + ALE_LINE_END;
  out += std::string("FIELD_DELIM\tTABS") + ALE_LINE_END;
  out += "VIDEO_FORMAT\t" + video_format(clips) + ALE_LINE_END;
  out += std::string("AUDIO_FORMAT\t48khz") + ALE_LINE_END;
  out += "FPS\t" + timeline.rate.fps_text() + ALE_LINE_END;
  out += ALE_LINE_END;
  out += std::string("Column") + ALE_LINE_END;
  append_ale_line(out, ALE_COLUMNS);
  out += ALE_LINE_END;
  out += std::string("Data") + ALE_LINE_END;
  for (const TimelineEvent& event : timeline.events) {
    const ExportClip& clip = *event.clip;
    const std::string tape = clip.source_reel.empty() ? name_without_extension(clip.filename) : clip.source_reel;
    // The values must follow the order of ALE_COLUMNS. The array size rejects a surplus value at
    // compile time, but a missing one would just leave the last field empty.
    append_ale_line(out, std::array<std::string, ALE_COLUMNS.size()>{
                         clip.title, "V", timecode(event.source_in), timecode(event.source_in + event.length),
                         timecode(event.length), tape, clip.filename, clip.rate().fps_text(), clip.description,
                         keyword_text(clip.keywords), clip.shot_type});
  }
  return out;
}

}  // namespace kestrin::catalog
