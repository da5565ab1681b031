/*
 * Turns the user's scan commands into checked changes of the job record, followed by the start of
 * a worker. Starting, resuming and retrying share one order: check under the lock, store the new
 * state, clear the pause signal, then launch the thread. Pausing only raises the signal and marks
 * the record, while ending touches the record alone. The record's state, stage and ids decide
 * which command is allowed and which worker continues the work.
 */
#include "catalog/scan/scan_controls.hpp"

#include <algorithm>
#include <initializer_list>

#include "catalog/scan/scan_root.hpp"
#include "core/clock.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "media/scan_rules.hpp"
#include "platform/environment.hpp"

namespace kestrin::catalog {
namespace {

constexpr std::uint64_t LARGEST_SAMPLE = 500;
constexpr std::size_t EXCLUSION_NAME_LIMIT = 150;  // code points; a name must be shorter

std::string checked_root(const std::string& root) {
  auto text = scan_root_text(root, platform::home_folder());
  if (!text) throw InvalidInput("Choose an absolute folder path, including the NAS share.");
  return *text;
}

// Gives the limit as a number, or throws InvalidInput: 1 and 500 pass, while 0, 501, -5 and the
// text "100" are refused.
std::int64_t checked_limit(const Json& limit) {
  // A whole JSON number only: not a boolean, not 100.0 or 1e2.
  if (limit.is_number_integer()) {
    // A JSON integer may be held signed or unsigned. The sign is looked at only for the signed
    // kind, so that a huge unsigned value is not misread as negative; it then fails the upper
    // bound instead.
    bool negative = !limit.is_number_unsigned() && limit.get<std::int64_t>() < 0;
    if (!negative && limit.get<std::uint64_t>() >= 1 && limit.get<std::uint64_t>() <= LARGEST_SAMPLE)
      return limit.get<std::int64_t>();
  }
  throw InvalidInput("Choose a sample size from 1 to 500 clips.");
}

std::vector<std::string> checked_exclusions(const Json& exclusions) {
  // Null selects the default names, whereas an empty list is valid and stays empty.
  Json list = exclusions.is_null() ? Json(media::default_exclusions()) : exclusions;
  bool valid = list.is_array();
  // The type is tested before the text is read, because reading a non-text value as a string would
  // throw a JSON error instead of InvalidInput. A name of 149 code points passes and one of 150 is
  // refused.
  if (valid)
    for (const auto& name : list)
      if (!name.is_string() || code_point_count(name.get_ref<const std::string&>()) >= EXCLUSION_NAME_LIMIT)
        valid = false;
  if (!valid) throw InvalidInput("Exclusions must be a list of folder names.");
  std::vector<std::string> names;
  for (const auto& name : list) names.push_back(name.get<std::string>());
  return names;
}

// A record without a state matches none of the listed ones.
bool state_is(const JobFields& job, std::initializer_list<ScanState> states) {
  return job.state && std::find(states.begin(), states.end(), *job.state) != states.end();
}

}  // namespace

ScanControls::ScanControls(Store& store, ScanJob& job, std::recursive_mutex& lock, ManualResetEvent& pause_event,
                           SampleScan& sample_scan, Inventory& inventory, Analysis& analysis)
    : store_(store),
      job_(job),
      lock_(lock),
      pause_event_(pause_event),
      sample_scan_(sample_scan),
      inventory_(inventory),
      analysis_(analysis) {}

void ScanControls::start_scan(const std::string& root, const Json& limit, const Json& exclusions, const Json& full) {
  const std::string root_text = checked_root(root);
  const std::int64_t sample_size = checked_limit(limit);
  if (!full.is_boolean()) throw InvalidInput("Invalid scan mode");
  const bool inventory = full.get<bool>();
  std::vector<std::string> exclusion_list = checked_exclusions(exclusions);

  // The input checks above need no shared state, so they run before the lock is taken.
  std::lock_guard guard(lock_);
  if (job_.worker_alive()) throw InvalidInput("A scan is already running. Pause it before starting another.");
  if (state_is(job_.fields(), {ScanState::paused, ScanState::review}))
    throw InvalidInput("Resume or finish the paused scan before starting another.");
  // A start that fails before its worker runs leaves the previous record.
  JobRecord previous = job_.record();
  // Replacing, not merging, keeps fields of the earlier scan, such as its message, out of the new
  // record. If storing fails, replace_job puts the old record back itself, so this call can stay
  // outside the try block.
  job_.replace_job(JobRecord()
                       .state(ScanState::discovering)
                       .root(root_text)
                       .limit(sample_size)
                       .index(0)
                       .full(inventory)
                       .stage(ScanStage::discovery)
                       .exclusions(exclusion_list)
                       .total(0)
                       .done(0)
                       .errors(0)
                       .reused(0)
                       .started(wall_seconds())
                       .current("Reading folder structure\u2026")
                       .warnings({})
                       .ids({}));
  try {
    if (inventory) inventory_.reset(root_text);
  } catch (...) {
    // Restoring cannot throw, so the caller receives the failure of the reset itself.
    job_.restore_job(std::move(previous));
    throw;
  }
  // A signal left set by an earlier pause would otherwise stop the new worker too, so it is
  // cleared before the thread starts.
  pause_event_.clear();
  if (inventory) {
    start_inventory();
  } else {
    // The root, size and names are captured by value because the worker outlives this call and its
    // local variables.
    job_.start_worker([this, root_text, sample_size, names = std::move(exclusion_list)] {
      sample_scan_.run(root_text, sample_size, names);
    });
  }
}

// The workers use the parts, which the catalogue keeps until its worker has ended.
void ScanControls::start_inventory() {
  job_.start_worker([this] { inventory_.run(); });
}

void ScanControls::start_analysis() {
  job_.start_worker([this] { analysis_.run(); });
}

void ScanControls::pause() {
  std::lock_guard guard(lock_);
  if (!state_is(job_.fields(), {ScanState::running, ScanState::discovering}))
    throw InvalidInput("There is no active scan to pause.");
  pause_event_.set();
  // This returns without waiting for the worker, so resume and end_scan keep refusing until that
  // thread has ended.
  job_.update_job(JobRecord().state(ScanState::pausing).message("Finishing the current clip before pausing."));
}

void ScanControls::resume(bool retry) {
  std::lock_guard guard(lock_);
  if (job_.worker_alive()) throw InvalidInput("Wait for the current operation to finish.");
  if (retry) {
    std::vector<std::string> ids;
    store_.connect(Access::read, [&](sqlite::Connection& db) {
      for (auto& row : db.query("SELECT id FROM clips WHERE status = 'error' ORDER BY path"))
        ids.push_back(row["id"].get<std::string>());
    });
    // Checked before the record is replaced, so a retry with nothing to do leaves the current scan
    // as it was.
    if (ids.empty()) throw InvalidInput("There are no failed clips to retry.");
    // Taken now because the ids are moved into the record below.
    const auto count = static_cast<std::int64_t>(ids.size());
    // The new record has no `full` field, so a retry that is paused later resumes in the analysis
    // and not in the inventory.
    job_.replace_job(JobRecord()
                         .state(ScanState::running)
                         .ids(std::move(ids))
                         .index(0)
                         .total(count)
                         .done(0)
                         .errors(0)
                         .reused(0)
                         .started(wall_seconds())
                         .warnings({})
                         .root("Retry failed clips"));
    pause_event_.clear();
    job_.update_job(JobRecord().state(ScanState::running).message("").current(""));
    start_analysis();
    return;
  }
  const JobFields record = job_.fields();
  const bool inventory = record.full.value_or(false);
  // An inventory may be paused before it has any ids and still be resumable; a sample or retry
  // without ids has nothing left to do.
  if (!state_is(record, {ScanState::paused, ScanState::review}) || (id_count(record) == 0 && !inventory))
    throw InvalidInput("There is no paused scan to resume.");
  pause_event_.clear();
  // The stage picks the worker: a full inventory paused during discovery goes back to walking
  // folders, and one paused later goes straight to the analysis.
  if (inventory && record.stage == ScanStage::discovery) {
    job_.update_job(JobRecord().state(ScanState::discovering).message("").current(""));
    start_inventory();
  } else {
    job_.update_job(JobRecord().state(ScanState::running).message("").current(""));
    start_analysis();
  }
}

void ScanControls::end_scan() {
  std::lock_guard guard(lock_);
  if (job_.worker_alive()) throw InvalidInput("Pause the scan and wait for the current operation to finish first.");
  if (!state_is(job_.fields(), {ScanState::paused, ScanState::review, ScanState::failed, ScanState::interrupted}))
    throw InvalidInput("There is no paused scan to end.");
  // Only the record changes. Since `cancelled` is not a state that resume accepts, the scan cannot
  // be continued afterwards, and it no longer blocks a new start.
  job_.update_job(
      JobRecord().state(ScanState::cancelled).current("").message("Scan ended. Catalogued clips are retained."));
}

}  // namespace kestrin::catalog
