#pragma once
// Offline footage: what a scan that listed a folder learns of the clips
// catalogued below it. A clip whose file is gone is marked offline (it keeps
// everything, and `last_seen` still tells when a scan last found it); an
// offline clip whose file is there again, unchanged, is back online.
//
// Only folders listed completely count. A folder that could not be listed, an
// excluded folder, a link or a folder the walk never reached says nothing of
// the clips below it, so a share that is not there marks nothing offline.
#include <string>
#include <unordered_set>
#include <vector>

#include "catalog/store/sqlite.hpp"

namespace kestrin::catalog {

// One folder a scan listed completely. Names are kept as name_key gives them.
class FolderListing {
 public:
  explicit FolderListing(std::string folder) : folder_(std::move(folder)) {}

  // An entry of any type: whatever lies below a folder of that name is not
  // known to be gone.
  void add_entry(const std::string& name) { entries_.insert(name_key(name)); }
  // A video file the scan found there (registered or not).
  void add_video_file(const std::string& name) { files_.insert(name_key(name)); }

  const std::string& folder() const { return folder_; }
  bool is_empty() const { return entries_.empty(); }
  bool has_entry(const std::string& name) const { return entries_.count(name_key(name)) > 0; }
  bool has_video_file(const std::string& name) const { return files_.count(name_key(name)) > 0; }

  // Names compared as the file system does, as clip identity compares paths.
  static std::string name_key(const std::string& name);

 private:
  std::string folder_;
  std::unordered_set<std::string> entries_;
  std::unordered_set<std::string> files_;
};

struct PresenceChanges {
  std::size_t gone = 0;  // clips marked offline
  std::size_t back = 0;  // offline clips found again unchanged
};

// Compares the clips catalogued below the listed folder with what it holds,
// in the caller's transaction. A clip right in the folder is gone when no
// video file of its name was found; one further down when the folder has no
// entry at all of the name its path goes on with. An offline clip right in
// the folder whose file is there with the fingerprint it had is back online
// (a changed one waits for registration, which resets it).
//
// `root_listing` marks the scan root's own listing: an empty root while clips
// are catalogued below it is taken as a share that is not mounted, and
// changes nothing.
PresenceChanges apply_folder_listing(sqlite::Connection& db, const FolderListing& listing, bool root_listing);

}  // namespace kestrin::catalog
