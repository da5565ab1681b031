#include "catalog/scan/footage_presence.hpp"

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "media/identity.hpp"
#include "media/path_text.hpp"

namespace kestrin::catalog {
namespace {

// The paths below a folder form one range of the `path` index: from the
// folder's text with a separator, up to the same text with the separator's
// next character.
struct PathRange {
  std::string from;
  std::string to;
};

PathRange paths_below(const std::string& folder) {
  const char separator = media::path_separator();
  std::string from = folder;
  if (from.empty() || from.back() != separator) from += separator;
  std::string to = from;
  to.back() = static_cast<char>(separator + 1);
  return {std::move(from), std::move(to)};
}

bool unchanged(const sqlite::Row& clip) {
  try {
    return media::fingerprint(clip.at("path").get_ref<const std::string&>()).fingerprint ==
           clip.at("fingerprint").get_ref<const std::string&>();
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
  const PathRange range = paths_below(listing.folder());
  if (root_listing && listing.is_empty()) return changes;
  const char separator = media::path_separator();
  std::vector<std::string> gone;
  std::vector<std::string> back;
  for (const auto& clip : db.query("SELECT id, path, fingerprint, offline FROM clips WHERE path >= ? AND path < ?",
                                   {range.from, range.to})) {
    const std::string& path = clip.at("path").get_ref<const std::string&>();
    const std::string rest = path.substr(range.from.size());
    const auto next = rest.find(separator);
    const bool right_here = next == std::string::npos;
    const std::string name = right_here ? rest : rest.substr(0, next);
    const bool present = right_here ? listing.has_video_file(name) : listing.has_entry(name);
    const bool offline = clip.at("offline") == 1;
    if (!present && !offline)
      gone.push_back(clip.at("id").get<std::string>());
    else if (present && offline && right_here && unchanged(clip))
      back.push_back(clip.at("id").get<std::string>());
  }
  for (const auto& id : gone) db.execute("UPDATE clips SET offline = 1 WHERE id = ?", {id});
  const double now = wall_seconds();
  for (const auto& id : back) db.execute("UPDATE clips SET offline = 0, last_seen = ? WHERE id = ?", {now, id});
  changes.gone = gone.size();
  changes.back = back.size();
  return changes;
}

}  // namespace kestrin::catalog
