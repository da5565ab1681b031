/*
 * Builds the whole document as one string, top to bottom. The clips first become a Timeline, then
 * picture formats and assets are given resource ids, and the event and the project's spine refer
 * back to those ids. Each clip is therefore written three times: as an asset, as a clip of the
 * event and as a clip of the spine. The first two use the clip's own frame rate, while spine
 * offsets and durations use the timeline's. Text values pass through xml_text before they reach
 * the output.
 */
#include "catalog/export/fcpxml_export.hpp"

#include <map>
#include <set>
#include <tuple>

#include "catalog/export/export_text.hpp"
#include "catalog/export/export_timeline.hpp"

namespace kestrin::catalog {
namespace {

struct PictureFormat {
  std::int64_t width;
  std::int64_t height;
  FrameRate rate;

  // Orders by all four numbers so that a map can hold formats as keys: clips share a format only
  // when size and exact rate both agree, so 1920×1080 at 30 and at 30000/1001 stay two formats.
  bool operator<(const PictureFormat& other) const {
    return std::tie(width, height, rate.numerator, rate.denominator) <
           std::tie(other.width, other.height, other.rate.numerator, other.rate.denominator);
  }
};

PictureFormat picture_format(const ExportClip& clip) { return {clip.width, clip.height, clip.rate()}; }

// The names Final Cut gives its standard formats ("FFVideoFormat1080p2997");
// other formats are described by their attributes alone.
std::string format_name(const PictureFormat& format) {
  static const std::map<std::string, std::string> RATES = {
      {"23.976", "2398"}, {"24", "24"}, {"25", "25"}, {"29.97", "2997"},
      {"30", "30"},       {"50", "50"}, {"59.94", "5994"}, {"60", "60"}};
  // Both the rate and the size must be listed, otherwise the name is empty and the caller omits
  // the attribute. 3840×2160 at 25 gives "FFVideoFormat3840x2160p25"; 1920×1080 at 12.5 gives
  // nothing.
  auto rate = RATES.find(format.rate.fps_text());
  if (rate == RATES.end()) return "";
  std::string size;
  if (format.width == 1920 && format.height == 1080)
    size = "1080p";
  else if (format.width == 1280 && format.height == 720)
    size = "720p";
  else if ((format.width == 3840 || format.width == 4096) && format.height == 2160)
    size = std::to_string(format.width) + "x2160p";
  else
    return "";
  return "FFVideoFormat" + size + rate->second;
}

std::string fcpxml_attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + xml_text(value) + "\"";
}

// A keyword as Final Cut keeps it: one line, and no comma, which separates
// keywords in a clip's value (one inside a keyword would split it).
std::string fcp_keyword(const std::string& keyword) {
  std::string spaced = keyword;
  // Commas turn into spaces before single_line runs, so it sees the final spacing: "red,blue"
  // reaches it as "red blue".
  for (char& c : spaced)
    if (c == ',') c = ' ';
  return single_line(spaced);
}

// Cleans each keyword before joining, so the only commas that could split the value are those of
// the joined list. The asset's metadata and the asset-clips both use it and so show the same
// keywords.
std::string joined_keywords(const std::vector<std::string>& keywords) {
  std::vector<std::string> shown;
  for (const std::string& keyword : keywords) shown.push_back(fcp_keyword(keyword));
  return keyword_text(shown);
}

// One asset-clip: of the event (offset = start) or of the spine.
void append_asset_clip(std::string& out, const std::string& indent, const std::string& asset_id,
                       const ExportClip& clip, const RationalTime& offset, const RationalTime& start,
                       const RationalTime& duration, const std::string& format_id) {
  out += indent + "<asset-clip" + fcpxml_attribute("ref", asset_id) + fcpxml_attribute("offset", offset.text()) +
         fcpxml_attribute("name", clip.title) + fcpxml_attribute("start", start.text()) + fcpxml_attribute("duration", duration.text());
  // An empty format id means the attribute is left out; the event's clips pass none, and spine
  // clips pass one only where they differ from the sequence.
  if (!format_id.empty()) out += fcpxml_attribute("format", format_id);
  const std::string keywords = joined_keywords(clip.keywords);
  // With neither note nor keywords the element closes itself; otherwise it stays open for the
  // children and is closed at the end.
  if (clip.description.empty() && keywords.empty()) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  if (!clip.description.empty()) out += indent + "  <note>" + xml_text(clip.description) + "</note>\n";
  // The keyword range repeats the clip's own start and duration, so the keywords cover the whole
  // clip. It counts from `start`, the source time, not from the offset on the timeline.
  if (!keywords.empty())
    out += indent + "  <keyword" + fcpxml_attribute("start", start.text()) + fcpxml_attribute("duration", duration.text()) +
           fcpxml_attribute("value", keywords) + "/>\n";
  out += indent + "</asset-clip>\n";
}

// Collects the filled fields first, so that a clip with none of them gets no empty metadata
// element.
void append_metadata(std::string& out, const ExportClip& clip) {
  std::vector<std::pair<const char*, std::string>> entries;
  if (!clip.source_reel.empty()) entries.emplace_back("com.apple.proapps.studio.reel", clip.source_reel);
  if (!clip.description.empty())
    entries.emplace_back("com.apple.proapps.spotlight.kMDItemDescription", clip.description);
  const std::string keywords = joined_keywords(clip.keywords);
  if (!keywords.empty()) entries.emplace_back("com.apple.proapps.spotlight.kMDItemKeywords", keywords);
  if (!clip.shot_type.empty()) entries.emplace_back("com.apple.proapps.studio.shot", clip.shot_type);
  if (entries.empty()) return;
  out += "      <metadata>\n";
  for (const auto& [key, value] : entries)
    out += std::string("        <md") + fcpxml_attribute("key", key) + fcpxml_attribute("value", value) + "/>\n";
  out += "      </metadata>\n";
}

}  // namespace

std::string fcpxml_document(const std::vector<ExportClip>& clips, const std::string& name) {
  const Timeline timeline = timeline_of(clips);

  // Resource ids: the formats first (r1, r2, …), then one asset per clip.
  std::map<PictureFormat, std::string> format_ids;
  std::vector<PictureFormat> formats;
  // Hands out ids in order of first appearance and returns the existing id for a format seen
  // before. The vector keeps that order for writing, since the map sorts by size and rate.
  auto format_of = [&](const PictureFormat& format) -> const std::string& {
    auto [found, added] = format_ids.try_emplace(format, "");
    if (added) {
      formats.push_back(format);
      found->second = "r" + std::to_string(formats.size());
    }
    return found->second;
  };
  // The timeline's format is the first clip's; an empty selection still has one.
  const std::string sequence_format =
      format_of(clips.empty() ? PictureFormat{0, 0, timeline.rate} : picture_format(clips.front()));
  // All formats must be registered before the first asset is numbered, because asset ids continue
  // from formats.size(). It also means the later format_ids lookups find an id instead of
  // inserting an empty one.
  for (const ExportClip& clip : clips) format_of(picture_format(clip));

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE fcpxml>\n<fcpxml version=\"1.10\">\n";
  out += "  <resources>\n";
  for (const PictureFormat& format : formats) {
    out += "    <format" + fcpxml_attribute("id", format_ids[format]);
    if (std::string named = format_name(format); !named.empty()) out += fcpxml_attribute("name", named);
    out += fcpxml_attribute("frameDuration", format.rate.frame_duration().text());
    // Without a known size, as for an empty selection, the format carries only its frame duration.
    if (format.width > 0 && format.height > 0)
      out += fcpxml_attribute("width", std::to_string(format.width)) + fcpxml_attribute("height", std::to_string(format.height));
    out += "/>\n";
  }
  std::vector<std::string> asset_ids;
  asset_ids.reserve(clips.size());
  for (const ExportClip& clip : clips) {
    // With two formats (r1, r2) the first asset is 2 + 0 + 1, so r3, and the second r4.
    asset_ids.push_back("r" + std::to_string(formats.size() + asset_ids.size() + 1));
    out += "    <asset" + fcpxml_attribute("id", asset_ids.back()) + fcpxml_attribute("name", clip.title) +
           fcpxml_attribute("start", source_start_time(clip).text()) +
           fcpxml_attribute("duration", clip.rate().time_of(clip.frames()).text()) + fcpxml_attribute("hasVideo", "1") +
           fcpxml_attribute("format", format_ids[picture_format(clip)]) + fcpxml_attribute("videoSources", "1") + ">\n";
    out += "      <media-rep" + fcpxml_attribute("kind", "original-media") + fcpxml_attribute("src", file_url(clip.path)) + "/>\n";
    append_metadata(out, clip);
    out += "    </asset>\n";
  }
  out += "  </resources>\n";

  out += "  <library>\n";
  out += "    <event" + fcpxml_attribute("name", name) + ">\n";
  // The set writes each keyword once, in sorted order, however many clips carry it. Keywords are
  // compared after cleaning, so "red,blue" and "red blue" share one collection.
  std::set<std::string> collections;
  for (const ExportClip& clip : clips)
    for (const std::string& keyword : clip.keywords) {
      std::string shown = fcp_keyword(keyword);
      if (!shown.empty()) collections.insert(shown);
    }
  for (const std::string& keyword : collections)
    out += "      <keyword-collection" + fcpxml_attribute("name", keyword) + "/>\n";
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const ExportClip& clip = clips[i];
    // In the event a clip's offset equals its start, so it sits at its own source time, and its
    // duration is counted in its own frames.
    const RationalTime start = source_start_time(clip);
    append_asset_clip(out, "      ", asset_ids[i], clip, start, start, clip.rate().time_of(clip.frames()), "");
  }
  out += "      <project" + fcpxml_attribute("name", name) + ">\n";
  out += "        <sequence" + fcpxml_attribute("format", sequence_format) +
         fcpxml_attribute("duration", timeline.rate.time_of(timeline.length).text()) + fcpxml_attribute("tcStart", "0s") +
         fcpxml_attribute("tcFormat", timeline.drop_frame ? "DF" : "NDF") + ">\n";
  out += "          <spine>\n";
  // timeline_of makes one event per clip in the same order, so index i fits both events and
  // asset_ids.
  for (std::size_t i = 0; i < timeline.events.size(); ++i) {
    const TimelineEvent& event = timeline.events[i];
    const PictureFormat format = picture_format(*event.clip);
    // Offset and duration are whole timeline frames, so each clip begins exactly where the
    // previous one ends. The start stays in source time, since it points into the asset.
    append_asset_clip(out, "            ", asset_ids[i], *event.clip, timeline.rate.time_of(event.record_in),
                      source_start_time(*event.clip), timeline.rate.time_of(event.length),
                      format_ids[format] == sequence_format ? "" : format_ids[format]);
  }
  out += "          </spine>\n";
  out += "        </sequence>\n";
  out += "      </project>\n";
  out += "    </event>\n";
  out += "  </library>\n";
  out += "</fcpxml>\n";
  return out;
}

}  // namespace kestrin::catalog
