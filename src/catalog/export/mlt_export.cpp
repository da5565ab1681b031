/*
 * Writes the timeline as MLT XML, with positions as whole frames at the profile's rate. Each
 * timeline event becomes a producer "clip1", "clip2" and so on; the playlist refers to them by
 * those ids in the same order, and the tractor refers to the playlist. Producers count from the
 * file's first frame, so source timecodes play no part here.
 */
#include "catalog/export/mlt_export.hpp"

#include <numeric>

#include "catalog/export/export_text.hpp"
#include "catalog/export/export_timeline.hpp"

namespace kestrin::catalog {
namespace {

// A picture size for a profile when the first clip was never probed.
constexpr std::int64_t FALLBACK_WIDTH = 1920;
constexpr std::int64_t FALLBACK_HEIGHT = 1080;

std::string mlt_attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + xml_text(value) + "\"";
}

std::string mlt_attribute(const char* name, std::int64_t value) { return mlt_attribute(name, std::to_string(value)); }

std::string mlt_property(const char* name, const std::string& value) {
  return std::string("    <property") + mlt_attribute("name", name) + ">" + xml_text(value) + "</property>\n";
}

std::string mlt_profile(const Timeline& timeline, const std::vector<ExportClip>& clips) {
  std::int64_t width = FALLBACK_WIDTH, height = FALLBACK_HEIGHT;
  // Both sides must be known, or the fallback replaces both. This also keeps the divisor below
  // from being zero.
  if (!clips.empty() && clips.front().width > 0 && clips.front().height > 0) {
    width = clips.front().width;
    height = clips.front().height;
  }
  // Pixels are written as square, so the display aspect is the reduced picture size: 1920×1080 has
  // divisor 120 and gives 16:9, 4096×2160 has 16 and gives 256:135.
  const std::int64_t divisor = std::gcd(width, height);
  return "  <profile" + mlt_attribute("description", std::to_string(height) + "p " + timeline.rate.fps_text()) +
         mlt_attribute("width", width) + mlt_attribute("height", height) + mlt_attribute("progressive", 1) +
         mlt_attribute("sample_aspect_num", 1) + mlt_attribute("sample_aspect_den", 1) +
         mlt_attribute("display_aspect_num", width / divisor) + mlt_attribute("display_aspect_den", height / divisor) +
         mlt_attribute("frame_rate_num", timeline.rate.numerator) +
         mlt_attribute("frame_rate_den", timeline.rate.denominator) + mlt_attribute("colorspace", 709) + "/>\n";
}

}  // namespace

std::string mlt_document(const std::vector<ExportClip>& clips, const std::string& name) {
  const Timeline timeline = timeline_of(clips);
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += "<mlt" + mlt_attribute("LC_NUMERIC", "C") + mlt_attribute("title", name) + ">\n";
  out += mlt_profile(timeline, clips);
  for (std::size_t i = 0; i < timeline.events.size(); ++i) {
    const TimelineEvent& event = timeline.events[i];
    // `out` is the last frame included, not the end: 100 frames run from 0 to 99. timeline_of
    // keeps each length at 1 or more, so `out` does not fall below 0.
    out += "  <producer" + mlt_attribute("id", "clip" + std::to_string(i + 1)) + mlt_attribute("in", 0) +
           mlt_attribute("out", event.length - 1) + ">\n";
    out += mlt_property("length", std::to_string(event.length));
    out += mlt_property("resource", forward_slashed(event.clip->path));
    // The names Shotcut and Kdenlive show for a clip.
    out += mlt_property("shotcut:caption", event.clip->title);
    out += mlt_property("kdenlive:clipname", event.clip->title);
    if (!event.clip->description.empty()) out += mlt_property("kestrin:description", event.clip->description);
    out += "  </producer>\n";
  }
  out += "  <playlist" + mlt_attribute("id", "playlist0") + ">\n";
  // The ids must be built exactly as for the producers above. Each entry plays its producer whole.
  for (std::size_t i = 0; i < timeline.events.size(); ++i)
    out += "    <entry" + mlt_attribute("producer", "clip" + std::to_string(i + 1)) + mlt_attribute("in", 0) +
           mlt_attribute("out", timeline.events[i].length - 1) + "/>\n";
  out += "  </playlist>\n";
  // An empty timeline has length 0, and its `out` is held at 0 instead of becoming -1.
  out += "  <tractor" + mlt_attribute("id", "tractor0") + mlt_attribute("in", 0) +
         mlt_attribute("out", timeline.length > 0 ? timeline.length - 1 : 0) + ">\n";
  out += "    <track" + mlt_attribute("producer", "playlist0") + "/>\n";
  out += "  </tractor>\n";
  out += "</mlt>\n";
  return out;
}

}  // namespace kestrin::catalog
