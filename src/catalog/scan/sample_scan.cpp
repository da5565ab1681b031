#include "catalog/scan/sample_scan.hpp"

#include "catalog/scan/registration.hpp"
#include "catalog/scan/worker_failure.hpp"
#include "core/errors.hpp"
#include "media/path_text.hpp"
#include "media/sample.hpp"
#include "media/walk.hpp"

namespace kestrin::catalog {
namespace {

constexpr std::size_t WARNING_LIMIT = 30;

struct RegisteredSample {
  std::vector<std::string> ids;
  std::vector<std::string> notices;  // one per sampled file that could not be read
};

std::vector<std::string> first_warnings(const std::vector<std::string>& walk,
                                        const std::vector<std::string>& notices) {
  std::vector<std::string> warnings;
  for (const auto* list : {&walk, &notices})
    for (const auto& text : *list)
      if (warnings.size() < WARNING_LIMIT) warnings.push_back(text);
  return warnings;
}

}  // namespace

SampleScan::SampleScan(Store& store, ScanJob& job, Analysis& analysis)
    : store_(store), job_(job), analysis_(analysis) {}

void SampleScan::run(const std::string& root, std::int64_t limit, const std::vector<std::string>& exclusions) {
  bool registered = false;
  run_worker(job_, [&] {
    media::WalkResult walk = media::discover(root, exclusions);
    std::vector<std::string> sample =
        media::choose_sample(walk.candidates, root, static_cast<std::size_t>(limit < 0 ? 0 : limit));
    // One transaction for the whole sample: one commit instead of one per
    // file, and a failure leaves none of it registered.
    RegisteredSample registered_sample = store_.connect(Access::write, [&](sqlite::Connection& db) {
      RegisteredSample result;
      for (const auto& path : sample) {
        media::FileState state;
        try {
          state = media::fingerprint(path);
        } catch (const IoFailure& failure) {
          result.notices.push_back("Could not read " + media::last_name(path) + ": " + failure.what());
          continue;
        }
        result.ids.push_back(register_fingerprinted_clip(db, path, root, state));
      }
      return result;
    });
    const auto total = static_cast<std::int64_t>(registered_sample.ids.size());
    job_.update_job(JobRecord()
                        .state(ScanState::running)
                        .stage(ScanStage::analysis)
                        .ids(std::move(registered_sample.ids))
                        .total(total)
                        .discovered(static_cast<std::int64_t>(walk.candidates.size()))
                        .excluded_folders(static_cast<std::int64_t>(walk.skipped))
                        .warnings(first_warnings(walk.warnings, registered_sample.notices))
                        .current("")
                        .phase("Preparing clips"));
    registered = true;
  });
  // The loop records its own outcome.
  if (registered) analysis_.run();
}

}  // namespace kestrin::catalog
