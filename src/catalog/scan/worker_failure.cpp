#include "catalog/scan/worker_failure.hpp"

#include <cstdio>
#include <exception>

#include "core/text.hpp"

namespace kestrin::catalog {

void record_worker_failure(ScanJob& job, const std::string& message) noexcept {
  try {
    job.update_job(JobRecord().state(ScanState::failed).message(to_valid_utf8(message)).current(""));
  } catch (const std::exception& error) {
    // The worker ends either way: the page shows it failed, stored or not.
    job.note_unstored(JobRecord().state(ScanState::failed).message(to_valid_utf8(message)).current(""));
    std::fprintf(stderr, "The scan failed (%s) and its outcome could not be stored: %s\n", message.c_str(),
                 error.what());
  } catch (...) {
    job.note_unstored(JobRecord().state(ScanState::failed).current(""));
    std::fprintf(stderr, "The scan failed (%s) and its outcome could not be stored.\n", message.c_str());
  }
}

}  // namespace kestrin::catalog
