#pragma once
// How a scan worker ends on a failure it cannot handle otherwise.
#include <string>

#include "catalog/scan/scan_job.hpp"

namespace kestrin::catalog {

// True for what the operating system and SQLite say when a disk has no room.
bool says_disk_full(const std::string& failure);

// The paused record of a scan stopped by a full disk where the catalogue and
// its frames are kept (`data`), the failure's own text included.
JobRecord disk_full_pause(const std::string& data, const std::string& failure);

// Records `failed` with the failure's text and `current` "" (a full disk
// pauses instead, keeping the queue). When even that write fails (the
// database stays locked, the disk is still full), the record in memory holds
// the outcome and the failure goes to the error output: nothing escapes a
// worker.
void record_worker_failure(ScanJob& job, const std::string& message) noexcept;

// Runs a worker's body; any failure escaping it ends the scan as failed.
template <class Body>
void run_worker(ScanJob& job, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& failure) {
    record_worker_failure(job, failure.what());
  } catch (...) {
    record_worker_failure(job, "The scan stopped on an unexpected failure.");
  }
}

}  // namespace kestrin::catalog
