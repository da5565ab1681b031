// The upgrade step that adds the stills' perceptual hashes.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "catalog/store/schema_steps.hpp"
#include "media/still_hash.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

// Clips hashed per batch: each batch is decoded over the cores, then written.
constexpr std::size_t HASH_BATCH = 512;

struct ClipToHash {
  std::int64_t rowid;
  std::string folder;  // path text of its cache folder
  std::string hashes;
};

void hash_batch_in_parallel(std::vector<ClipToHash>& batch) {
  const std::size_t threads =
      std::clamp<std::size_t>(batch.size() / 8, 1, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::jthread> workers;
  for (std::size_t worker = 0; worker < threads; ++worker)
    workers.emplace_back([&batch, worker, threads] {
      for (std::size_t i = worker; i < batch.size(); i += threads)
        batch[i].hashes = media::still_hashes_text(media::hash_stills(batch[i].folder));
    });
}

bool clips_column(sqlite::Connection& db, const char* name) {
  for (const auto& row : db.query("PRAGMA table_info(clips)"))
    if (row.at("name").get<std::string>() == name) return true;
  return false;
}

// Clips analysed before hashes existed have their stills cached already:
// they are hashed from those, with no tool run and no new analysis. A clip
// whose stills are gone keeps NULL and gains hashes when it is analysed
// again. The cache lies beside the database, in the data folder.
void add_still_hashes(sqlite::Connection& db) {
  if (!clips_column(db, "still_hashes")) db.execute("ALTER TABLE clips ADD COLUMN still_hashes TEXT");
  // A catalogue older than the columns that tell where stills are has none.
  if (!clips_column(db, "frame_times") || !clips_column(db, "fingerprint")) return;
  const char* file = sqlite3_db_filename(db.handle(), "main");
  if (!file || !*file) return;
  const std::filesystem::path cache = platform::filesystem_path(file).parent_path() / "cache";
  std::vector<ClipToHash> clips;
  for (const auto& row : db.query("SELECT rowid, fingerprint FROM clips WHERE still_hashes IS NULL AND "
                                  "frame_times IS NOT NULL AND typeof(fingerprint) = 'text'")) {
    const std::string fingerprint = row.at("fingerprint").get<std::string>();
    // A fingerprint names a folder of the cache and nothing else.
    if (fingerprint.empty() || fingerprint.find_first_of("/\\.:") != std::string::npos) continue;
    clips.push_back({row.at("rowid").get<std::int64_t>(), platform::path_text_of(cache / fingerprint), {}});
  }
  for (std::size_t start = 0; start < clips.size(); start += HASH_BATCH) {
    std::vector<ClipToHash> batch(
        clips.begin() + static_cast<std::ptrdiff_t>(start),
        clips.begin() + static_cast<std::ptrdiff_t>(std::min(clips.size(), start + HASH_BATCH)));
    hash_batch_in_parallel(batch);
    for (const ClipToHash& clip : batch)
      if (clip.hashes.find_first_not_of("- ") != std::string::npos)
        db.execute("UPDATE clips SET still_hashes = ? WHERE rowid = ?", {clip.hashes, clip.rowid});
  }
}

}  // namespace

SchemaStep still_hashes_step() { return {"perceptual hashes of the stills, from the cached stills", add_still_hashes}; }

}  // namespace kestrin::catalog
