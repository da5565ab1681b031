#pragma once
// The sample scan's walk: one bounded, ordered pass over a folder tree that
// collects the video files below it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::media {

inline constexpr std::size_t DISCOVERY_LIMIT = 20000;

// A folder the walk listed and took in completely: the names of all its
// entries, of whatever type, as the listing gave them.
struct ListedFolder {
  std::string path;
  std::vector<std::string> names;
};

struct WalkResult {
  std::vector<std::string> candidates;  // path texts of video files, in walk order
  std::size_t skipped = 0;              // sub-folders seen and not entered
  // One per folder that could not be listed and per video file or folder
  // whose name is no valid text, then the limit notice.
  std::vector<std::string> warnings;
  // In walk order; neither a folder whose listing failed nor the one where
  // the candidate limit stopped the walk.
  std::vector<ListedFolder> listed;
};

// The warning for an entry whose name is no valid UTF-8 (a legacy Latin-1
// name on a NAS share, say): it is left out, and the warning names its folder
// and the name as far as it can be shown.
std::string unusable_name_warning(std::string_view folder, std::string_view name, bool is_folder);

// Walks the root top-down and depth-first without following links. Within a
// folder its video files come first, then each sub-folder with everything
// below it; both in order of case-folded names. Sub-folders that are excluded,
// links or junctions are counted in skipped and not entered. Candidates are
// regular files with a video file name, leaving out pipes and devices and
// the AppleDouble companions ("._…") of a Mac. Stops once max_files
// candidates are found. Entries whose names are no valid UTF-8 are left out
// with a warning. Fails with InvalidInput when the root is no
// reachable folder or is excluded; any other trouble becomes a warning.
WalkResult discover(std::string_view root, const std::vector<std::string>& exclusions,
                    std::size_t max_files = DISCOVERY_LIMIT);

}  // namespace kestrin::media
