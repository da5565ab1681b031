#include "catalog/search/search_index.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <string>
#include <thread>

namespace kestrin::catalog {
namespace {

// Batches up to this size are read again inside their transaction; larger
// ones (a bulk update) leave the copy to be built again instead.
constexpr std::size_t SMALL_BATCH = 1000;

struct BuildStopped {};

// Rows read before they are worked on: small enough that their copies (an
// embedding is some 16 KB of text) leave little behind in the heap.
constexpr std::size_t BUILD_BATCH = 256;

std::vector<IndexedClip> derive_in_parallel(const std::vector<ClipRow>& rows) {
  std::vector<IndexedClip> clips(rows.size());
  // Up to eight threads, each with at least 64 rows.
  const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::size_t threads = std::clamp<std::size_t>(rows.size() / 64, 1, cores);
  std::vector<std::exception_ptr> failures(threads);
  {
    std::vector<std::jthread> workers;
    for (std::size_t worker = 0; worker < threads; ++worker)
      workers.emplace_back([&, worker] {
        try {
          for (std::size_t i = worker; i < rows.size(); i += threads) clips[i] = indexed_clip(rows[i]);
        } catch (...) {
          failures[worker] = std::current_exception();
        }
      });
  }
  for (auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  return clips;
}

}  // namespace

struct SearchIndex::Changes {
  std::vector<IndexedClip> present;       // rows inserted or updated
  std::vector<std::int64_t> gone;         // rows deleted
  std::optional<std::int64_t> row_count;  // of the whole table once committed, when counted
};

SearchIndex::SearchIndex(Store& store) : store_(store) {}

SearchIndex::~SearchIndex() {
  stopping_ = true;
  builder_.wait();
}

void SearchIndex::start_building() {
  builder_ = BackgroundTask::start([this] {
    try {
      build();
    } catch (...) {
      // The first reading builds again and reports what goes wrong.
    }
  });
}

ClipTable SearchIndex::read_table() {
  ClipTable table;
  table.begin_bulk();
  store_.connect(Access::read, [&](sqlite::Connection& db) {
    // Reading is serial; the work on each row (decoding its embedding, the
    // words of its text) is spread over the cores, a batch at a time.
    // While one batch is worked on, the next is read.
    sqlite::Statement rows(db, std::string(INDEXED_CLIP_QUERY) + " ORDER BY location, relative_path, id");
    std::future<std::vector<IndexedClip>> pending;
    bool more = true;
    while (more) {
      std::vector<ClipRow> batch;
      while (batch.size() < BUILD_BATCH && (more = rows.step())) batch.push_back(read_clip_row(rows));
      if (stopping_) throw BuildStopped{};
      auto derived = std::async(std::launch::async, [rows = std::move(batch)] { return derive_in_parallel(rows); });
      if (pending.valid())
        for (auto& clip : pending.get()) table.put(std::move(clip));
      pending = std::move(derived);
    }
    for (auto& clip : pending.get()) table.put(std::move(clip));
  });
  table.end_bulk();
  return table;
}

void SearchIndex::build() {
  std::lock_guard building(build_mutex_);
  if (current_) return;
  {
    // Nobody reads a copy that is not current; its memory is better free.
    std::unique_lock writer(gate_);
    table_.clear();
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::uint64_t seen;
    {
      std::shared_lock hold(gate_);
      seen = commits_;
    }
    // The read transaction begins after `seen` was taken: it holds every
    // commit counted so far, and any later one shows in the count.
    ClipTable table = read_table();
    std::unique_lock writer(gate_);
    if (commits_ != seen) continue;
    table_ = std::move(table);
    size_hint_ = table_.size();
    current_ = true;
    return;
  }
  std::unique_lock writer(gate_);
  table_ = read_table();
  size_hint_ = table_.size();
  current_ = true;
}

SearchIndex::Reading SearchIndex::read() {
  while (true) {
    std::shared_lock hold(gate_);
    if (current_) return Reading(this, std::move(hold));
    hold.unlock();
    build();
  }
}

std::optional<SearchIndex::Reading> SearchIndex::read_if_current() {
  std::shared_lock hold(gate_);
  if (!current_) return std::nullopt;
  return Reading(this, std::move(hold));
}

void SearchIndex::while_commits_held(const std::function<void(std::uint64_t commits)>& read) {
  std::shared_lock hold(gate_);
  read(commits_);
}

std::size_t SearchIndex::bytes() {
  std::shared_lock hold(gate_);
  return table_.bytes();
}

std::optional<SearchIndex::Changes> SearchIndex::read_changes(sqlite::Connection& db,
                                                              const std::vector<std::int64_t>& rowids,
                                                              bool count_rows) {
  // Built once: every commit that changes clips looks its statement up by this text.
  static const std::string ROW_QUERY = std::string(INDEXED_CLIP_QUERY) + " WHERE rowid = ?";
  Changes changes;
  sqlite::Statement row(db, ROW_QUERY);
  for (std::int64_t rowid : rowids) {
    row.bind({rowid});
    if (row.step())
      changes.present.push_back(indexed_clip(read_clip_row(row)));
    else
      changes.gone.push_back(rowid);
  }
  if (count_rows) changes.row_count = db.query_value("SELECT COUNT(*) FROM clips").get<std::int64_t>();
  return changes;
}

void SearchIndex::apply(Changes changes) {
  bool bulk = changes.present.size() + changes.gone.size() > SMALL_BATCH;
  if (bulk) table_.begin_bulk();
  for (std::int64_t rowid : changes.gone) table_.remove(rowid);
  for (auto& clip : changes.present) table_.put(std::move(clip));
  if (bulk) table_.end_bulk();
  size_hint_ = table_.size();
  // Rows the hooks never named (those a REPLACE conflict or a whole-table
  // DELETE removes) show as a count that no longer matches.
  if (changes.row_count && static_cast<std::int64_t>(table_.size()) != *changes.row_count) current_ = false;
}

void SearchIndex::commit_changes(sqlite::Connection& db, const ClipChanges& changed,
                                 const std::function<void()>& commit) {
  std::vector<std::int64_t> rowids = changed.rowids;
  std::sort(rowids.begin(), rowids.end());
  rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
  const bool small = rowids.size() <= std::max(SMALL_BATCH, size_hint_.load() / 5);

  std::optional<Changes> changes;
  auto prepare = [&] {
    try {
      changes = read_changes(db, rowids, changed.unreported_removals_possible);
    } catch (...) {
      changes.reset();  // the copy is built again instead; the write itself goes on
    }
  };
  // Read before taking the gate, so that readers wait only for the commit.
  // The transaction holds the database's write lock, so nothing else can
  // commit in between.
  if (small && current_) prepare();
  std::unique_lock writer(gate_);
  if (small && current_ && !changes) prepare();  // built meanwhile
  commit();
  ++commits_;
  if (!current_) return;
  if (!changes) {
    current_ = false;
    return;
  }
  try {
    apply(std::move(*changes));
  } catch (...) {
    current_ = false;
  }
}

}  // namespace kestrin::catalog
