#pragma once
// Clean-up of offline footage: the offline clips by location, and removing
// those of the locations the user chose from the catalogue after a backup.
// Only catalogue entries go: no source file and no cache file is touched.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/scan/scan_job.hpp"
#include "catalog/store/store.hpp"

namespace kestrin::catalog {

struct OfflineLocation {
  std::string location;
  std::int64_t count = 0;
};

struct CleanUpResult {
  std::int64_t removed = 0;
  std::string backup;  // the full path text of the copy taken first
};

class OfflineCleanUp {
 public:
  // `lock` is the catalogue's: removing takes it like the scan controls do.
  OfflineCleanUp(Store& store, ScanJob& job, std::recursive_mutex& lock);

  // One entry per location that holds offline clips, in the catalogue's text
  // order, with their number.
  std::vector<OfflineLocation> locations();

  // Backs the catalogue up, then removes every offline clip whose location
  // is one of `locations`, with its queue entry; a paused scan's clip list
  // loses them too, so that it can still be resumed. InvalidInput "Wait for
  // the current operation to finish." while a scan worker runs; the backup's
  // IoFailure stops it before anything is removed.
  CleanUpResult remove(const std::vector<std::string>& locations);

 private:
  void forget_in_job(const std::vector<std::string>& removed);

  Store& store_;
  ScanJob& job_;
  std::recursive_mutex& lock_;
};

}  // namespace kestrin::catalog
