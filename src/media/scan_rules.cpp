/*
 * Answers by name alone whether a file counts as video and whether a path runs through an excluded
 * folder. Exclusions are folded once, when the set is built, and each path component is folded the
 * same way before the lookup, so letter case does not matter on either side.
 */
#include "media/scan_rules.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "platform/locale_text.hpp"

namespace kestrin::media {

std::vector<std::string> default_exclusions() {
  return std::vector<std::string>(DEFAULT_EXCLUSIONS.begin(), DEFAULT_EXCLUSIONS.end());
}

bool is_video_file_name(std::string_view name) {
  size_t dot = name.rfind('.');
  // ".mp4" alone is a name without an extension, while "a.b.MP4" is tested as ".mp4".
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot);
  bool ascii = std::all_of(extension.begin(), extension.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::string lowered;
  if (ascii) {
    // The common case, kept cheap because the walk tests every file name.
    lowered.assign(extension);
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  } else {
    lowered = platform::lowercase_invariant(extension);
  }
  return std::find(VIDEO_EXTENSIONS.begin(), VIDEO_EXTENSIONS.end(), lowered) != VIDEO_EXTENSIONS.end();
}

ExclusionSet::ExclusionSet(const std::vector<std::string>& exclusions) {
  for (const auto& entry : exclusions) {
    std::string name = trim(entry);
    if (!name.empty()) folded_names_.insert(case_fold(name));
  }
}

bool ExclusionSet::matches_component(std::string_view component) const {
  return !folded_names_.empty() && folded_names_.count(case_fold(component)) > 0;
}

bool ExclusionSet::excludes(std::string_view path, PathStyle style) const {
  // With nothing to exclude, the path need not be split.
  if (folded_names_.empty()) return false;
  auto components = path_components(path, style);
  return std::any_of(components.begin(), components.end(),
                     [&](const std::string& component) { return matches_component(component); });
}

// Builds the set anew on each call; for many paths, keep one ExclusionSet and ask that.
bool is_excluded(std::string_view path, const std::vector<std::string>& exclusions, PathStyle style) {
  return ExclusionSet(exclusions).excludes(path, style);
}

}  // namespace kestrin::media
