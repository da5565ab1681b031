#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "catalog/store/upgrade_step.hpp"
#include "media/still_hash.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

// Clips hashed per batch: each batch is decoded over the cores, then written.
constexpr std::size_t HASH_BATCH = 512;

struct PendingClip {
  std::int64_t rowid;
  std::string folder;  // path text of its cache folder
  std::string hashes;
};

void hash_in_parallel(std::vector<PendingClip>& batch) {
  const std::size_t threads =
      std::clamp<std::size_t>(batch.size() / 8, 1, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::jthread> workers;
  for (std::size_t worker = 0; worker < threads; ++worker)
    workers.emplace_back([&batch, worker, threads] {
      for (std::size_t i = worker; i < batch.size(); i += threads)
        batch[i].hashes = media::still_hashes_text(media::hash_stills(batch[i].folder));
    });
}

bool still_hashes_made(sqlite::Connection& db) { return has_column(db, "clips", "still_hashes"); }

// Clips analysed before hashes existed have their stills cached already:
// they are hashed from those, with no tool run and no new analysis. A clip
// whose stills are gone keeps NULL and gains hashes when it is analysed again.
void make_still_hashes(sqlite::Connection& db, const std::filesystem::path& data) {
  db.execute("ALTER TABLE clips ADD COLUMN still_hashes TEXT");
  const std::filesystem::path cache = data / "cache";
  std::vector<PendingClip> clips;
  for (const auto& row :
       db.query("SELECT rowid, fingerprint FROM clips WHERE frame_times IS NOT NULL AND typeof(fingerprint) = 'text'")) {
    const std::string fingerprint = row.at("fingerprint").get<std::string>();
    // A fingerprint names a folder of the cache and nothing else.
    if (fingerprint.empty() || fingerprint.find_first_of("/\\.") != std::string::npos) continue;
    clips.push_back({row.at("rowid").get<std::int64_t>(), platform::path_text_of(cache / fingerprint), {}});
  }
  for (std::size_t start = 0; start < clips.size(); start += HASH_BATCH) {
    std::vector<PendingClip> batch(clips.begin() + static_cast<std::ptrdiff_t>(start),
                                   clips.begin() + static_cast<std::ptrdiff_t>(std::min(clips.size(), start + HASH_BATCH)));
    hash_in_parallel(batch);
    for (const PendingClip& clip : batch)
      if (clip.hashes.find_first_not_of("- ") != std::string::npos)
        db.execute("UPDATE clips SET still_hashes = ? WHERE rowid = ?", {clip.hashes, clip.rowid});
  }
}

}  // namespace

bool has_column(sqlite::Connection& db, const char* table, const char* column) {
  for (const auto& row : db.query(std::string("PRAGMA table_info(") + table + ")"))
    if (row.at("name").get<std::string>() == column) return true;
  return false;
}

const UpgradeStep STILL_HASHES_STEP{"still-hashes", still_hashes_made, make_still_hashes};

}  // namespace kestrin::catalog
