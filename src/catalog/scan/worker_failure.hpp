#pragma once
// How a scan worker ends on a failure it cannot handle otherwise.
#include <string>

#include "catalog/scan/scan_job.hpp"

namespace kestrin::catalog {

// Records `failed` with the failure's text and `current` "". When even that
// write fails (the database stays locked), the record in memory holds the
// outcome and the failure goes to the error output: nothing escapes a worker.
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
