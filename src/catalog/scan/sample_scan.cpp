#include "catalog/scan/sample_scan.hpp"

#include <unordered_map>

#include "catalog/scan/footage_presence.hpp"
#include "catalog/scan/moved_clips.hpp"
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

// Each folder the walk listed completely, with the video files it found there.
std::vector<FolderListing> folder_listings(const media::WalkResult& walk) {
  std::vector<FolderListing> listings;
  std::unordered_map<std::string, std::size_t> by_folder;
  for (const auto& folder : walk.listed) {
    FolderListing listing(folder.path);
    for (const auto& name : folder.names) listing.add_entry(name);
    by_folder.emplace(folder.path, listings.size());
    listings.push_back(std::move(listing));
  }
  for (const auto& path : walk.candidates) {
    const auto separator = path.rfind(media::path_separator());
    if (separator == std::string::npos) continue;
    // A file right in an anchor (`/`, `D:\`) keeps the separator in its folder.
    auto found = by_folder.find(path.substr(0, separator));
    if (found == by_folder.end()) found = by_folder.find(path.substr(0, separator + 1));
    if (found != by_folder.end()) listings[found->second].add_video_file(path.substr(separator + 1));
  }
  return listings;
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
    const std::vector<FolderListing> listings = folder_listings(walk);
    // One transaction for the whole sample: one commit instead of one per
    // file, and a failure leaves none of it registered. What the walk found
    // gone is marked first, so that a sampled file can be recognised as a
    // moved one.
    RegisteredSample registered_sample = store_.connect(Access::write, [&](sqlite::Connection& db) {
      for (const auto& listing : listings) apply_folder_listing(db, listing, listing.folder() == root);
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
    // The walk does not pause, and neither does this.
    const ManualResetEvent never_paused;
    MovedClips(store_, store_.data() / "cache").settle(never_paused);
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
