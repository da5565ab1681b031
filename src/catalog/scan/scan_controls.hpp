#pragma once
// The user's commands over scans: start, pause, resume, retry and end. Each
// checks the scan job record's state under the catalogue's lock, changes the
// record and starts the scan worker, all before the lock is released, so two
// requests can never both pass the checks.
#include <mutex>
#include <string>

#include "catalog/scan/analysis.hpp"
#include "catalog/scan/inventory.hpp"
#include "catalog/scan/sample_scan.hpp"
#include "catalog/scan/scan_job.hpp"
#include "catalog/store/store.hpp"
#include "core/json.hpp"
#include "core/manual_reset_event.hpp"

namespace kestrin::catalog {

class ScanControls {
 public:
  // `lock` guards the record and every decision to start, pause, resume or
  // end; `pause_event` is the workers' pause signal. The sample scan, the
  // inventory and the analysis are the bodies of the workers it starts.
  ScanControls(Store& store, ScanJob& job, std::recursive_mutex& lock, ManualResetEvent& pause_event,
               SampleScan& sample_scan, Inventory& inventory, Analysis& analysis);

  // Starts a sample scan, or with `full` true a full inventory. `root` is
  // trimmed already; `limit` must be a whole number from 1 to 500, `full` a
  // boolean, and `exclusions` null (the default list) or a list of texts
  // shorter than 150 characters. Fails with InvalidInput, before anything
  // changes, on bad input, while a worker is alive, or while a scan is
  // `paused` or in `review`.
  void start_scan(const std::string& root, const Json& limit = 100, const Json& exclusions = nullptr,
                  const Json& full = false);

  // Asks a `running` or `discovering` scan to stop at its next check point.
  void pause();

  // retry false: continues a `paused` or `review` scan that knows what is
  // left (its `ids`, or a full inventory). retry true: analyses again every
  // clip in status `error`, replacing the record whatever its state.
  void resume(bool retry = false);

  // Turns a `paused`, `review`, `failed` or `interrupted` scan `cancelled`;
  // everything catalogued stays.
  void end_scan();

 private:
  // Under the lock: the inventory or the analysis loop as the new worker.
  void start_inventory();
  void start_analysis();

  Store& store_;
  ScanJob& job_;
  std::recursive_mutex& lock_;
  ManualResetEvent& pause_event_;
  SampleScan& sample_scan_;
  Inventory& inventory_;
  Analysis& analysis_;
};

}  // namespace kestrin::catalog
