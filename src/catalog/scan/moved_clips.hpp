#pragma once
// Moved footage: a file found new whose content is an offline clip's takes
// over that clip. The new clip gets the old one's analysis (metadata, frame
// times, description, embedding), stills and preview, favourite mark and
// corrections without being analysed again, and the old entry is removed.
//
// A new clip here is one with nothing of its own yet: pending, never probed or
// described, no corrections, no favourite mark. Content is compared by size
// first and then by the content fingerprint, which is read only from new
// files whose size an offline clip has (the offline clip's was taken while it
// was analysed). A match counts only when it is the one on both sides: two
// offline clips with the same content, or two new files, take nothing.
#include <cstddef>
#include <filesystem>

#include "catalog/store/store.hpp"
#include "core/manual_reset_event.hpp"

namespace kestrin::catalog {

class MovedClips {
 public:
  MovedClips(Store& store, std::filesystem::path cache_folder);

  // Finds the moves the catalogue now shows and carries them out in one
  // transaction. Reading the new files' content stops once `pause`
  // is set; moves already certain are still carried out. A file that cannot
  // be read, or a stills folder that cannot be moved, leaves that pair as it
  // is. Returns the number of clips taken over; database failures reach the
  // caller, with every stills folder moved back.
  std::size_t settle(const ManualResetEvent& pause);

 private:
  struct Side;
  struct Pair;
  // In the caller's transaction; false when either side changed meanwhile.
  static bool take_over(sqlite::Connection& db, const Pair& pair);

  Store& store_;
  const std::filesystem::path cache_folder_;
};

}  // namespace kestrin::catalog
