// The scan job record: its storage, its changes and its recovery at start-up.
#include "catalog/scan/scan_job.hpp"

#include <stdexcept>

#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

constexpr const char* INTERRUPTED_MESSAGE = "Interrupted when the app closed. Resume when ready.";

bool worker_was_active(const Json& record) {
  auto state = record.find("state");
  if (state == record.end() || !state->is_string()) return false;
  const auto& text = state->get_ref<const std::string&>();
  return text == "running" || text == "discovering" || text == "pausing";
}

// Only a scan that knows what is left to do can be resumed: a sample or retry
// with its ids, or a full inventory with its queue and folders.
bool resumable(const Json& record) {
  auto ids = record.find("ids");
  if (ids != record.end() && ids->is_array() && !ids->empty()) return true;
  auto full = record.find("full");
  return full != record.end() && full->is_boolean() && full->get<bool>();
}

}  // namespace

ScanJob::ScanJob(Store& store, std::recursive_mutex& lock) : store_(store), lock_(lock) {}

void ScanJob::load(const std::optional<std::string>& stored) {
  // Runs in the constructor, before any other thread can see the record.
  if (!stored) {
    job_ = Json{{"state", "idle"}};
    return;
  }
  Json record = parse_json(*stored);
  if (!record.is_object()) throw InvalidInput("The stored scan job is not a JSON object.");
  job_ = std::move(record);
  if (!worker_was_active(job_)) return;
  job_["state"] = resumable(job_) ? "paused" : "interrupted";
  job_["current"] = "";
  job_["message"] = INTERRUPTED_MESSAGE;
  persist_job();
}

void ScanJob::persist_job() {
  std::lock_guard guard(lock_);
  std::string text = to_json_text(job_);
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('job', ?)", {text});
  });
}

void ScanJob::update_job(const Json& changes) {
  if (!changes.is_object()) throw std::invalid_argument("job changes must be an object");
  std::lock_guard guard(lock_);
  for (const auto& [field, value] : changes.items()) job_[field] = value;
  persist_job();
}

void ScanJob::replace_job(Json record) {
  if (!record.is_object()) throw std::invalid_argument("a job record must be an object");
  std::lock_guard guard(lock_);
  job_ = std::move(record);
  persist_job();
}

Json ScanJob::job() const {
  std::lock_guard guard(lock_);
  return job_;
}

Json ScanJob::job_summary() const {
  std::lock_guard guard(lock_);
  Json summary = job_;
  summary.erase("ids");
  return summary;
}

}  // namespace kestrin::catalog
