// The scan job record: its storage, its changes and its recovery at start-up.
#include "catalog/scan/scan_job.hpp"

#include <utility>

#include "core/errors.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

constexpr const char* INTERRUPTED_MESSAGE = "Interrupted when the app closed. Resume when ready.";

bool worker_was_active(const JobFields& job) {
  return job.state == ScanState::running || job.state == ScanState::discovering || job.state == ScanState::pausing;
}

// Only a scan that knows what is left to do can be resumed: a sample or retry
// with its ids, or a full inventory with its queue and folders.
bool resumable(const JobFields& job) { return id_count(job) > 0 || job.full.value_or(false); }

}  // namespace

ScanJob::ScanJob(Store& store, std::recursive_mutex& lock) : store_(store), lock_(lock) {}

void ScanJob::load(const std::optional<std::string>& stored) {
  // Runs in the constructor, before any other thread can see the record.
  if (!stored) {
    job_ = JobRecord().state(ScanState::idle);
    return;
  }
  Json record = parse_json(*stored);
  if (!record.is_object()) throw InvalidInput("The stored scan job is not a JSON object.");
  job_ = JobRecord::from_json(record);
  if (!worker_was_active(job_.fields())) return;
  job_.merge(JobRecord()
                 .state(resumable(job_.fields()) ? ScanState::paused : ScanState::interrupted)
                 .current("")
                 .message(INTERRUPTED_MESSAGE));
  persist_job();
}

void ScanJob::persist_job() {
  std::lock_guard guard(lock_);
  std::string text = to_json_text(job_.to_json());
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('job', ?)", {text});
  });
}

void ScanJob::update_job(const JobRecord& changes) {
  std::lock_guard guard(lock_);
  JobRecord before = job_;
  job_.merge(changes);
  keep_or_undo(std::move(before));
}

void ScanJob::replace_job(JobRecord record) {
  std::lock_guard guard(lock_);
  JobRecord before = std::exchange(job_, std::move(record));
  keep_or_undo(std::move(before));
}

void ScanJob::keep_or_undo(JobRecord before) {
  try {
    persist_job();
  } catch (...) {
    // A change that could not be stored never happened: nothing shows a state
    // that no worker and no stored record stands behind.
    job_ = std::move(before);
    throw;
  }
}

void ScanJob::restore_job(JobRecord record) noexcept {
  std::lock_guard guard(lock_);
  job_ = std::move(record);
  try {
    persist_job();
  } catch (...) {
    // What is stored may then show a scan without its worker; loading it
    // again turns that into a paused or interrupted one.
  }
}

std::string ScanJob::data_text() const { return platform::path_text_of(store_.data()); }

void ScanJob::note_unstored(const JobRecord& changes) noexcept {
  std::lock_guard guard(lock_);
  job_.merge(changes);
}

JobRecord ScanJob::record() const {
  std::lock_guard guard(lock_);
  return job_;
}

JobFields ScanJob::fields() const {
  std::lock_guard guard(lock_);
  return job_.fields();
}

Json ScanJob::job() const {
  std::lock_guard guard(lock_);
  return job_.to_json();
}

Json ScanJob::job_summary() const {
  std::lock_guard guard(lock_);
  Json summary = job_.to_json();
  summary.erase("ids");
  return summary;
}

}  // namespace kestrin::catalog
