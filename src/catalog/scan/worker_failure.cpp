#include "catalog/scan/worker_failure.hpp"

#include <cstdio>
#include <exception>

#include "core/text.hpp"

namespace kestrin::catalog {

bool says_disk_full(const std::string& failure) {
  static constexpr const char* phrases[] = {"No space left on device", "database or disk is full",
                                            "There is not enough space on the disk"};
  for (const char* phrase : phrases)
    if (failure.find(phrase) != std::string::npos) return true;
  return false;
}

JobRecord disk_full_pause(const std::string& data, const std::string& failure) {
  return JobRecord()
      .state(ScanState::paused)
      .current("")
      .phase("")
      .message("Scan paused: the disk is full where the catalogue and its frames are kept (" + data +
               "). Free some space there, then resume. (" + failure + ")");
}

void record_worker_failure(ScanJob& job, const std::string& message) noexcept {
  // Any write of the scan, its own record's included, may meet the full disk:
  // the queue is kept for a resume once there is room.
  try {
    if (says_disk_full(message)) {
      JobRecord paused = disk_full_pause(job.data_text(), to_valid_utf8(message));
      try {
        job.update_job(paused);
      } catch (const std::exception&) {
        job.note_unstored(paused);
      }
      return;
    }
  } catch (...) {
    // Building the message failed (no memory): fall through to `failed`.
  }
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
