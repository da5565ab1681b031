#include "catalog/scan/registration.hpp"

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "media/path_text.hpp"

namespace kestrin::catalog {

ClipPlace clip_place(const std::string& path, const std::string& root) {
  auto names = media::relative_components(path, root);
  if (!names || names->empty())
    throw InvalidInput("The file " + path + " does not lie in the scanned folder " + root + ".");
  ClipPlace place;
  place.relative_path = *media::relative_path_text(path, root);
  place.filename = names->back();
  place.location = names->size() > 1 ? names->front() : media::last_name(root);
  return place;
}

std::string register_fingerprinted_clip(sqlite::Connection& db, const std::string& path, const std::string& root,
                                        const media::FileState& state) {
  std::string id = media::clip_id(path);
  ClipPlace place = clip_place(path, root);

  Json stored = db.query_value("SELECT fingerprint FROM clips WHERE id = ?", {id});
  if (!stored.is_null() && stored.get<std::string>() != state.fingerprint) {
    // A rewritten file (or a new pipeline): what was learnt about it no longer
    // holds. The favourite mark is the user's and stays.
    db.execute(
        "UPDATE clips SET status = 'pending', metadata = NULL, frame_times = NULL, still_hashes = NULL, ai = NULL, "
        "embedding = NULL, overrides = NULL, error = NULL, seconds = NULL, source_timecode = NULL, source_reel = NULL, "
        "content_fingerprint = NULL WHERE id = ?",
        {id});
  }
  // Where the clip was first found stays its place, even when a later scan
  // reaches it from another root or spells it in other letter case.
  // A file registered is a file found: an offline clip is back.
  const double now = wall_seconds();
  db.execute(
      "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, updated, "
      "last_seen) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (id) DO UPDATE SET size = excluded.size, modified_ns = excluded.modified_ns, "
      "fingerprint = excluded.fingerprint, updated = excluded.updated, offline = 0, last_seen = excluded.last_seen",
      {id, path, root, place.relative_path, place.filename, place.location, state.size, state.modified_ns,
       state.fingerprint, now, now});
  return id;
}

std::string register_clip(sqlite::Connection& db, const std::string& path, const std::string& root) {
  media::FileState state = media::fingerprint(path);
  return register_fingerprinted_clip(db, path, root, state);
}

}  // namespace kestrin::catalog
