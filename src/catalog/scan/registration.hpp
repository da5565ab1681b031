#pragma once
// Registration: the one way a video file enters the catalogue or is brought up
// to date in it. An unchanged file keeps everything known about it; a changed
// one loses its analysis (but not its favourite mark) and waits for a new one.
#include <string>

#include "catalog/store/sqlite.hpp"
#include "media/identity.hpp"

namespace kestrin::catalog {

// Fingerprints the file (path text), then registers it below the scan root in
// the caller's transaction and returns its clip id. Fails with the
// fingerprint's IoFailure or FileMissing (or InvalidInput for a path that
// cannot be stored) before anything is written.
std::string register_clip(sqlite::Connection& db, const std::string& path, const std::string& root);

// The same for a file whose fingerprint the caller has already taken.
std::string register_fingerprinted_clip(sqlite::Connection& db, const std::string& path, const std::string& root,
                                        const media::FileState& state);

// Where a file lies below its scan root, as registration records it.
struct ClipPlace {
  std::string relative_path;  // the names below the root, joined by the path separator
  std::string filename;       // the last name
  std::string location;       // the first folder below the root, else the root's own name
};

// InvalidInput when the path does not lie below the root.
ClipPlace clip_place(const std::string& path, const std::string& root);

}  // namespace kestrin::catalog
