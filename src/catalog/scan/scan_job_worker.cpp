// The handle of the scan worker thread, kept under `lock` so that the check
// "no worker alive" and the start of a new one are one decision.
#include "catalog/scan/scan_job.hpp"

namespace kestrin::catalog {

void ScanJob::start_worker(std::function<void()> body) {
  std::lock_guard guard(lock_);
  worker_ = BackgroundTask::start(std::move(body));
}

BackgroundTask ScanJob::worker() const {
  std::lock_guard guard(lock_);
  return worker_;
}

bool ScanJob::worker_alive() const {
  std::lock_guard guard(lock_);
  return worker_.alive();
}

}  // namespace kestrin::catalog
