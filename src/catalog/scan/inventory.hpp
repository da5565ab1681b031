#pragma once
// The full inventory: a resumable walk that registers and queues every video
// file below the scan root, folder by folder, committing each folder found and
// each file queued on its own, and stops for review when no folder is pending.
#include <string>
#include <vector>

#include "catalog/scan/job_record.hpp"
#include "catalog/scan/scan_job.hpp"
#include "catalog/store/store.hpp"
#include "core/manual_reset_event.hpp"

namespace kestrin::catalog {

class Inventory {
 public:
  Inventory(Store& store, ScanJob& job, const ManualResetEvent& pause_event);

  // Empties `scan_queue` and `scan_folders` and records the root as the one
  // pending folder, in one transaction: the start of a new inventory.
  void reset(const std::string& root);

  // The inventory worker, run on the scan worker thread: reads `root` and
  // `exclusions` from the record, lists the pending folder with the smallest
  // path until none is left, testing the pause signal before each folder and
  // each entry. Leaves the record `review`, `paused` or `failed`; no failure
  // escapes.
  void run();

  // One entry per location of the queued clips, in code-point order of
  // `location`, with the number queued and of those already analysed.
  std::vector<LocationCount> overview();

 private:
  Store& store_;
  ScanJob& job_;
  const ManualResetEvent& pause_event_;
};

}  // namespace kestrin::catalog
