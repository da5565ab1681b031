#include "catalog/scan/footage_presence.hpp"

#include <string_view>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "media/identity.hpp"
#include "media/path_text.hpp"

namespace kestrin::catalog {
namespace {

// The paths below a folder form one range of the `path` index: from the
// folder's text with a separator, up to the same text with the separator's
// next character.
struct ClipPathRange {
  std::string from;
  std::string to;
};

ClipPathRange clip_paths_below(const std::string& folder) {
  const char separator = media::path_separator();
  std::string from = folder;
  if (from.empty() || from.back() != separator) from += separator;
  std::string to = from;
  to.back() = static_cast<char>(separator + 1);
  return {std::move(from), std::move(to)};
}

bool file_unchanged(const std::string& path, std::string_view fingerprint) {
  try {
    return media::fingerprint(path).fingerprint == fingerprint;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace

std::string FolderListing::name_key(const std::string& name) {
  try {
    return media::normalised_path(name);
  } catch (const InvalidInput&) {
    // Not UTF-8: no stored path holds it, so the bytes themselves will do.
    return name;
  }
}

PresenceChanges apply_folder_listing(sqlite::Connection& db, const FolderListing& listing, bool root_listing) {
  PresenceChanges changes;
  if (root_listing && listing.is_empty()) return changes;
  const ClipPathRange range = clip_paths_below(listing.folder());
  const char separator = media::path_separator();
  std::vector<std::string> gone;
  std::vector<std::string> back;
  // In path order, so that everything below one sub-folder comes together:
  // a sub-folder that is there is left to its own listing and skipped as a
  // whole, and the walk reads little more than the folder's own files.
  {
    sqlite::Statement clips(db, "SELECT id, path, fingerprint, offline FROM clips WHERE path >= ? AND path < ? "
                                "ORDER BY path");
    clips.bind({range.from, range.to});
    while (clips.step()) {
      const std::string path(clips.text(1));
      const std::string_view rest = std::string_view(path).substr(range.from.size());
      const auto next = rest.find(separator);
      const bool offline = clips.integer(3) == 1;
      if (next == std::string_view::npos) {
        const bool present = listing.has_video_file(std::string(rest));
        if (!present && !offline)
          gone.emplace_back(clips.text(0));
        else if (present && offline && file_unchanged(path, clips.text(2)))
          back.emplace_back(clips.text(0));
        continue;
      }
      const std::string name(rest.substr(0, next));
      if (listing.has_entry(name)) {
        // Past the last path below `name` + separator.
        clips.bind({range.from + name + static_cast<char>(separator + 1), range.to});
        continue;
      }
      if (!offline) gone.emplace_back(clips.text(0));
    }
  }
  for (const auto& id : gone) db.execute("UPDATE clips SET offline = 1 WHERE id = ?", {id});
  const double now = wall_seconds();
  for (const auto& id : back) db.execute("UPDATE clips SET offline = 0, last_seen = ? WHERE id = ?", {now, id});
  changes.gone = gone.size();
  changes.back = back.size();
  return changes;
}

}  // namespace kestrin::catalog
