// The handle of the scan worker thread, kept under `lock` so that the check
// "no worker alive" and the start of a new one are one decision.
#include "catalog/catalogue.hpp"

namespace kestrin::catalog {

void Catalogue::start_worker(std::function<void()> body) {
  std::lock_guard guard(lock);
  worker_ = BackgroundTask::start(std::move(body));
}

BackgroundTask Catalogue::worker() const {
  std::lock_guard guard(lock);
  return worker_;
}

bool Catalogue::worker_alive() const {
  std::lock_guard guard(lock);
  return worker_.alive();
}

}  // namespace kestrin::catalog
