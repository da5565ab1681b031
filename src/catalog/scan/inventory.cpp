#include "catalog/scan/inventory.hpp"

#include <optional>
#include <vector>

#include "catalog/scan/footage_presence.hpp"
#include "catalog/scan/moved_clips.hpp"
#include "catalog/scan/registration.hpp"
#include "catalog/scan/worker_failure.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"
#include "media/apple_double.hpp"
#include "media/path_text.hpp"
#include "media/scan_rules.hpp"
#include "media/walk.hpp"
#include "platform/file_system.hpp"

namespace kestrin::catalog {
namespace {

using platform::EntryType;

constexpr const char* PAUSED_MESSAGE = "Inventory paused. Resume to continue.";
// How many newly queued clips between two progress updates within a folder.
constexpr std::int64_t PROGRESS_STEP = 100;
// The record keeps no more warnings than a person reads.
constexpr std::size_t INVENTORY_WARNING_LIMIT = 30;
// Every file is a commit of its own, some eight pages of log each: at the
// default interval the log would be merged, with its disk flushes, every
// hundred-odd files.
constexpr int CHECKPOINT_PAGES = 16000;

bool is_reachable_folder(const std::string& path) {
  try {
    return platform::file_status(path).is_folder;
  } catch (const Failure&) {
    return false;
  }
}

// The type of an entry whose type the listing could not give: read from the
// entry itself, without following a link. Fails with the system's IoFailure.
EntryType entry_type_of(const std::string& path) {
  if (platform::is_symbolic_link(path)) return EntryType::symbolic_link;
  if (platform::is_junction(path)) return EntryType::junction;
  platform::FileStatus status = platform::file_status(path);
  if (status.is_folder) return EntryType::folder;
  return status.is_regular_file ? EntryType::regular_file : EntryType::other;
}

IoFailure could_not_finish(const std::string& folder, const std::exception& error) {
  return IoFailure("Could not finish " + folder + ": " + error.what() +
                   ". Check access and resume, or end this scan and adjust its exclusions.");
}

// One run of the inventory worker: the walk over the pending folders.
class InventoryWalk {
 public:
  InventoryWalk(Store& store, ScanJob& job, const ManualResetEvent& pause_event, std::string root,
                const std::vector<std::string>& exclusions)
      : store_(store), job_(job), pause_event_(pause_event), root_(std::move(root)), excluded_(exclusions) {}

  // False when the pause signal stopped it.
  bool run() {
    if (!is_reachable_folder(root_)) throw IoFailure("The source folder is unavailable. Reconnect the NAS and resume.");
    if (excluded_.excludes(root_)) throw InvalidInput("The selected folder is excluded by your scan rules.");
    count_what_is_stored();
    std::string after;
    for (;;) {
      if (pause_event_.is_set()) return false;
      std::optional<std::string> folder = next_pending_folder(after);
      if (!folder) return true;
      after = *folder;
      job_.update_job(JobRecord().current(*folder).phase("Finding video files"));
      // One connection per folder, one transaction per entry: each commit
      // stands on its own, without paying for a connection each time.
      bool listed = store_.session([&](Session& session) {
        session.checkpoint_every(CHECKPOINT_PAGES);
        FolderListing listing(*folder);
        if (!list(session, *folder, listing)) return false;
        session.transaction(Access::write, [&](sqlite::Connection& db) {
          db.execute("UPDATE scan_folders SET done = 1 WHERE path = ?", {*folder});
          apply_folder_listing(db, listing, *folder == root_);
        });
        return true;
      });
      if (!listed) return false;
      job_.update_job(JobRecord().total(queued_).discovered(queued_).excluded_folders(excluded_folders_));
    }
  }

 private:
  // A resumed inventory goes on counting where it stopped. From here on this
  // worker is the only writer of both tables, so the counts stay in memory
  // instead of being taken again after every folder.
  void count_what_is_stored() {
    store_.connect(Access::read, [&](sqlite::Connection& db) {
      queued_ = db.query_value("SELECT COUNT(*) FROM scan_queue").get<std::int64_t>();
      excluded_folders_ = db.query_value("SELECT COUNT(*) FROM scan_folders WHERE done = 2").get<std::int64_t>();
    });
  }

  // The pending folder with the smallest path. Every folder recorded lies
  // below the folder being listed, and so sorts after it: the search can start
  // at the folder taken last instead of passing every folder already done.
  std::optional<std::string> next_pending_folder(const std::string& after) {
    Json path = store_.connect(Access::read, [&](sqlite::Connection& db) {
      return db.query_value("SELECT path FROM scan_folders WHERE done = 0 AND path >= ? ORDER BY path LIMIT 1",
                            {after});
    });
    if (path.is_null()) return std::nullopt;
    return path.get<std::string>();
  }

  // Lists one folder and records what it holds; false when paused half-way,
  // leaving the folder pending.
  bool list(Session& session, const std::string& folder, FolderListing& listing) {
    std::vector<platform::FolderEntry> entries;
    try {
      entries = platform::list_folder(folder);
    } catch (const IoFailure& failure) {
      throw could_not_finish(folder, failure);
    }
    for (const auto& entry : entries) {
      if (pause_event_.is_set()) return false;
      std::string path = media::join_path_text(folder, entry.name);
      listing.add_entry(entry.name);
      try {
        EntryType type = entry.type == EntryType::unknown ? entry_type_of(path) : entry.type;
        if (!is_valid_utf8(entry.name)) {
          // No path with such a name can be stored: this entry is skipped,
          // the rest of the folder is not.
          if (type == EntryType::folder || media::is_video_file_name(entry.name))
            warn(media::unusable_name_warning(folder, entry.name, type == EntryType::folder));
          continue;
        }
        if (type == EntryType::folder) {
          record_folder(session, path, excluded_.matches_component(entry.name));
        } else if (type == EntryType::regular_file && media::is_video_file_name(entry.name) &&
                   !media::is_apple_double_companion(entry.name, path)) {
          queue_file(session, path);
          listing.add_video_file(entry.name);
        }
        // Links and junctions are neither followed nor counted; anything else
        // (a pipe, a device, a Mac's "._" companion) is no video file.
      } catch (const IoFailure& failure) {
        throw could_not_finish(folder, failure);
      }
    }
    return true;
  }

  void warn(const std::string& warning) {
    std::vector<std::string> warnings = job_.fields().warnings.value_or(std::vector<std::string>{});
    if (warnings.size() >= INVENTORY_WARNING_LIMIT) return;
    warnings.push_back(warning);
    job_.update_job(JobRecord().warnings(std::move(warnings)));
  }

  void record_folder(Session& session, const std::string& path, bool excluded) {
    // Only the new name can match: the folder's own path passed the test.
    std::int64_t added = session.transaction(Access::write, [&](sqlite::Connection& db) {
      return db.execute("INSERT OR IGNORE INTO scan_folders (path, done) VALUES (?, ?)", {path, excluded ? 2 : 0});
    });
    if (excluded && added > 0) ++excluded_folders_;
  }

  void queue_file(Session& session, const std::string& path) {
    std::int64_t added = session.transaction(Access::write, [&](sqlite::Connection& db) {
      std::string id = register_clip(db, path, root_);
      return db.execute("INSERT OR IGNORE INTO scan_queue (clip_id) VALUES (?)", {id});
    });
    if (added == 0) return;  // queued before this visit: it keeps its place
    ++queued_;
    if (queued_ % PROGRESS_STEP == 0) job_.update_job(JobRecord().total(queued_).discovered(queued_));
  }

  Store& store_;
  ScanJob& job_;
  const ManualResetEvent& pause_event_;
  const std::string root_;
  const media::ExclusionSet excluded_;
  std::int64_t queued_ = 0;
  std::int64_t excluded_folders_ = 0;
};

}  // namespace

Inventory::Inventory(Store& store, ScanJob& job, const ManualResetEvent& pause_event)
    : store_(store), job_(job), pause_event_(pause_event) {}

void Inventory::reset(const std::string& root) {
  store_.connect(Access::write, [&](sqlite::Connection& db) {
    db.execute("DELETE FROM scan_queue");
    db.execute("DELETE FROM scan_folders");
    db.execute("INSERT INTO scan_folders (path, done) VALUES (?, 0)", {root});
  });
}

void Inventory::run() {
  run_worker(job_, [&] {
    const JobFields record = job_.fields();
    InventoryWalk walk(store_, job_, pause_event_, record.root.value_or(""), record.exclusions.value_or(std::vector<std::string>{}));
    bool finished = false;
    try {
      finished = walk.run();
    } catch (const IoFailure& failure) {
      // The share or a folder can come back: the scan stays resumable.
      job_.update_job(JobRecord().state(ScanState::paused).current("").message(failure.what()));
      return;
    }
    if (!finished) {
      job_.update_job(JobRecord().state(ScanState::paused).current("").message(PAUSED_MESSAGE));
      return;
    }
    // Every folder is listed: whatever went offline meanwhile and whatever
    // was found new are all known now, in whichever order the walk met them.
    MovedClips(store_, store_.data() / "cache").settle(pause_event_);
    job_.update_job(JobRecord()
                        .state(ScanState::review)
                        .stage(ScanStage::analysis)
                        .current("")
                        .phase("")
                        .inventory(overview())
                        .message("Inventory ready. Review the folders before starting analysis."));
  });
}

std::vector<LocationCount> Inventory::overview() {
  std::vector<LocationCount> locations;
  store_.connect(Access::read, [&](sqlite::Connection& db) {
    for (auto& row : db.query("SELECT c.location AS location, COUNT(*) AS count, "
                              "COALESCE(SUM(c.status = 'ready'), 0) AS ready "
                              "FROM scan_queue AS q JOIN clips AS c ON c.id = q.clip_id "
                              "GROUP BY c.location ORDER BY c.location"))
      locations.push_back({row["location"].get<std::string>(), row["count"].get<std::int64_t>(),
                           row["ready"].get<std::int64_t>()});
  });
  return locations;
}

}  // namespace kestrin::catalog
