#include "catalog/scan/moved_clips.hpp"

#include <map>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/errors.hpp"
#include "media/cache_files.hpp"
#include "media/content_fingerprint.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

using MoveContentKey = std::pair<std::int64_t, std::string>;  // size, content fingerprint

// A clip with nothing of its own yet, which may adopt what a moved file had.
constexpr const char* NOTHING_OF_ITS_OWN =
    "status = 'pending' AND offline = 0 AND metadata IS NULL AND frame_times IS NULL AND ai IS NULL AND "
    "embedding IS NULL AND overrides IS NULL AND favourite = 0";

// What the new clip takes over, column by column.
constexpr const char* TAKEN_OVER_COLUMNS[] = {"status", "metadata", "frame_times", "ai",      "embedding",
                                              "overrides", "favourite", "error", "seconds", "source_timecode",
                                              "source_reel"};

std::vector<std::string> carried_cache_files() {
  std::vector<std::string> names;
  for (int index = 0; index < media::FRAME_COUNT; ++index) names.push_back(media::frame_file_name(index));
  names.emplace_back(media::PREVIEW_FILE_NAME);
  return names;
}

// Moves the stills and the preview of one cache folder into another, all or
// nothing as far as the file system lets it.
class MovedCacheFiles {
 public:
  MovedCacheFiles(std::filesystem::path from, std::filesystem::path to) : from_(std::move(from)), to_(std::move(to)) {}

  bool move() {
    std::error_code error;
    // Nothing made yet (or its folder gone): nothing to carry over.
    if (!std::filesystem::is_directory(from_, error)) return true;
    std::filesystem::create_directories(to_, error);
    if (error) return false;
    for (const auto& name : carried_cache_files()) {
      if (!std::filesystem::exists(from_ / name, error)) continue;
      if (std::filesystem::exists(to_ / name, error)) continue;  // the new folder's own stands
      std::filesystem::rename(from_ / name, to_ / name, error);
      if (error) {
        undo();
        return false;
      }
      moved_.push_back(name);
    }
    return true;
  }

  // The old folder once it is empty; one that still holds something stays.
  void tidy() noexcept {
    std::error_code ignored;
    if (std::filesystem::is_empty(from_, ignored)) std::filesystem::remove(from_, ignored);
  }

  void undo() noexcept {
    std::error_code ignored;
    for (const auto& name : moved_) std::filesystem::rename(to_ / name, from_ / name, ignored);
    moved_.clear();
  }

 private:
  std::filesystem::path from_, to_;
  std::vector<std::string> moved_;
};

}  // namespace

// What one side of a possible move is known by.
struct MovedClips::Side {
  std::string id;
  std::string fingerprint;
};

struct MovedClips::Pair {
  Side offline;
  Side found;
};

MovedClips::MovedClips(Store& store, std::filesystem::path cache_folder)
    : store_(store), cache_folder_(std::move(cache_folder)) {}

std::size_t MovedClips::settle(const ManualResetEvent& pause) {
  std::map<MoveContentKey, std::vector<Side>> offline;
  std::set<std::int64_t> offline_sizes;
  std::vector<sqlite::Row> found;
  store_.connect(Access::read, [&](sqlite::Connection& db) {
    for (auto& row : db.query("SELECT id, size, fingerprint, content_fingerprint FROM clips "
                              "WHERE offline = 1 AND content_fingerprint IS NOT NULL")) {
      auto size = row["size"].get<std::int64_t>();
      offline_sizes.insert(size);
      offline[{size, row["content_fingerprint"].get<std::string>()}].push_back(
          {row["id"].get<std::string>(), row["fingerprint"].get<std::string>()});
    }
    if (offline.empty()) return;
    // Every clip waiting for analysis, most often of other sizes: only the
    // size is read of those.
    sqlite::Statement pending(db, std::string("SELECT size, id, path, fingerprint, content_fingerprint FROM clips "
                                              "INDEXED BY clips_status WHERE ") +
                                      NOTHING_OF_ITS_OWN);
    pending.bind({});
    while (pending.step())
      if (offline_sizes.count(pending.integer(0))) found.push_back(pending.row());
  });
  if (found.empty()) return 0;

  // The content of the new files, read outside any transaction: it may take
  // a while on a share.
  std::map<MoveContentKey, std::vector<Side>> found_by_content;
  std::vector<std::pair<std::string, std::string>> read;  // id, content fingerprint
  for (const auto& clip : found) {
    Json content = clip["content_fingerprint"];
    if (!content.is_string()) {
      if (pause.is_set()) continue;
      try {
        content = media::content_fingerprint(clip["path"].get_ref<const std::string&>(),
                                             clip["size"].get<std::uint64_t>());
      } catch (const Failure&) {
        continue;
      }
      read.emplace_back(clip["id"].get<std::string>(), content.get<std::string>());
    }
    found_by_content[{clip["size"].get<std::int64_t>(), content.get<std::string>()}].push_back(
        {clip["id"].get<std::string>(), clip["fingerprint"].get<std::string>()});
  }
  if (!read.empty())
    store_.connect(Access::write, [&](sqlite::Connection& db) {
      for (const auto& [id, content] : read)
        db.execute("UPDATE clips SET content_fingerprint = ? WHERE id = ?", {content, id});
    });

  std::vector<Pair> pairs;
  for (const auto& [key, new_clips] : found_by_content) {
    auto old = offline.find(key);
    if (old == offline.end() || old->second.size() != 1 || new_clips.size() != 1) continue;
    pairs.push_back({old->second.front(), new_clips.front()});
  }
  if (pairs.empty()) return 0;

  // The stills first: a pair whose stills cannot be moved is left as it is.
  std::vector<MovedCacheFiles> files;
  std::vector<Pair> movable;
  for (const auto& pair : pairs) {
    MovedCacheFiles moved(cache_folder_ / platform::filesystem_path(pair.offline.fingerprint),
                          cache_folder_ / platform::filesystem_path(pair.found.fingerprint));
    if (!moved.move()) continue;
    files.push_back(std::move(moved));
    movable.push_back(pair);
  }
  // Then every take-over in one transaction: a commit for all of them.
  std::vector<bool> done(movable.size(), false);
  try {
    store_.connect(Access::write, [&](sqlite::Connection& db) {
      for (std::size_t index = 0; index < movable.size(); ++index) done[index] = take_over(db, movable[index]);
    });
  } catch (...) {
    for (auto& moved : files) moved.undo();
    throw;
  }
  std::size_t taken = 0;
  for (std::size_t index = 0; index < movable.size(); ++index) {
    if (done[index]) {
      files[index].tidy();
      ++taken;
    } else {
      files[index].undo();
    }
  }
  return taken;
}

bool MovedClips::take_over(sqlite::Connection& db, const Pair& pair) {
  // Both as they were found: nothing took either of them meanwhile.
  auto old = db.query_row("SELECT * FROM clips WHERE id = ? AND offline = 1", {pair.offline.id});
  auto found = db.query_value(
      std::string("SELECT COUNT(*) FROM clips WHERE id = ? AND fingerprint = ? AND ") + NOTHING_OF_ITS_OWN,
      {pair.found.id, pair.found.fingerprint});
  if (!old || found != 1) return false;
  std::string assignments;
  sqlite::Parameters values;
  for (const char* column : TAKEN_OVER_COLUMNS) {
    assignments += std::string(assignments.empty() ? "" : ", ") + column + " = ?";
    values.push_back((*old)[column]);
  }
  values.push_back(wall_seconds());
  values.push_back(pair.found.id);
  db.execute("UPDATE clips SET " + assignments + ", updated = ? WHERE id = ?", values);
  db.execute("DELETE FROM scan_queue WHERE clip_id = ?", {pair.offline.id});
  db.execute("DELETE FROM clips WHERE id = ?", {pair.offline.id});
  return true;
}

}  // namespace kestrin::catalog
