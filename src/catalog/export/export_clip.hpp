#pragma once
// One clip as the exported formats need it, and the reading of a selection
// from the catalogue.
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/export/export_time.hpp"
#include "catalog/store/store.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

struct ExportClip {
  std::string id;
  std::string path;  // the path text, as stored
  std::string filename;
  std::string location;
  std::string title;  // the merged details, as the public view shows them
  std::string description;
  std::vector<std::string> keywords;
  std::string shot_type;
  double duration = 0;  // seconds; 0 before the clip was probed
  std::int64_t size = 0;
  std::int64_t width = 0;  // 0 before the clip was probed
  std::int64_t height = 0;
  double fps = 0;  // as stored; 0 when unknown
  std::string codec;
  bool favourite = false;
  // What the file itself says, read when it was analysed: its start
  // timecode ("01:00:00:00", ";" before the frames for drop frame) and its
  // reel name; empty when it carries none or was analysed before they were
  // read.
  std::string source_timecode;
  std::string source_reel;

  FrameRate rate() const { return FrameRate::from_fps(fps); }
  // The frames of the whole clip at its own rate; at least 1.
  std::int64_t frames() const { return rate().frames_in(duration); }
};

// From a clip record (every column).
ExportClip export_clip(const Json& record);

// The clips with these ids in the order given, from one committed state of
// the catalogue. InvalidInput naming the first id that no clip has.
std::vector<ExportClip> read_export_clips(Store& store, const std::vector<std::string>& ids);

}  // namespace kestrin::catalog
