#pragma once
// Which files and folders a scan considers: the video file test and the
// exclusion of folders by name.
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "media/path_text.hpp"

namespace kestrin::media {

// Lower case, with the dot; the order carries no meaning.
inline constexpr std::array<std::string_view, 12> VIDEO_EXTENSIONS = {
    ".avi", ".m4v", ".mkv", ".mov", ".mp4", ".mpg", ".mts", ".mxf", ".wmv", ".m2ts", ".mpeg", ".webm"};

// The exclusion list of a scan whose request gives none; served in this order
// and letter case. The last four are the folders macOS keeps on every volume
// it touches (trash, search index, file-system events, temporary items), as
// the two recycle bins are Windows' and a NAS's.
inline constexpr std::array<std::string_view, 19> DEFAULT_EXCLUSIONS = {
    "Avid MediaFiles", "#Recycle",       "$RECYCLE.BIN", ".snapshot",      "@eaDir",  "Graphics", "GFX",
    "Audio",           "Music",          "SFX",          "Exports",        "Export",  "Proxies",  "Proxy",
    "DNxHR",           ".Trashes",       ".Spotlight-V100", ".fseventsd", ".TemporaryItems"};

std::vector<std::string> default_exclusions();

// The extension is the text from the last "." to the end of the name, unless
// that "." is the name's first character; it is lower-cased before the test.
bool is_video_file_name(std::string_view name);

// An exclusion list prepared for many tests: its entries trimmed, blank ones
// left out, the rest case-folded.
class ExclusionSet {
 public:
  explicit ExclusionSet(const std::vector<std::string>& exclusions);

  // One path component, compared whole and as it stands (not trimmed).
  bool matches_component(std::string_view component) const;
  // Any component of the path, its anchor included, matches.
  bool excludes(std::string_view path, PathStyle style = native_path_style()) const;

 private:
  std::unordered_set<std::string> folded_names_;
};

bool is_excluded(std::string_view path, const std::vector<std::string>& exclusions,
                 PathStyle style = native_path_style());

}  // namespace kestrin::media
