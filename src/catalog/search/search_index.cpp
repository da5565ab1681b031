#include "catalog/search/search_index.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "catalog/search/kept_row.hpp"
#include "catalog/search/kept_vector.hpp"
#include "catalog/search/stored_embedding.hpp"
#include "catalog/search/token_vocabulary.hpp"
#include "catalog/store/index_rows.hpp"
#include "catalog/store/vector_copies.hpp"

namespace kestrin::catalog {
namespace {

// Batches up to this size are read again inside their transaction; larger
// ones (a bulk update) leave the copy to be built again instead.
constexpr std::size_t SMALL_BATCH = 1000;

struct BuildStopped {};

// Rows read, then worked on, by one reader at a time: small enough that their
// copies (an embedding is some 16 KB of text) leave little behind in the heap.
constexpr std::size_t BUILD_BATCH = 256;
// Batches read and not yet put into the table, at most: readers wait beyond.
constexpr std::size_t BUILD_QUEUE = 64;

// Clips whose vectors are kept in one transaction, after a build that read
// them from text.
constexpr std::size_t KEEP_BATCH = 256;
// The rows one such transaction looks through, at most: where few vectors
// are missing, a batch would otherwise walk the rest of the table holding
// the write lock, with commits and the quit waiting for it.
constexpr std::int64_t KEEP_SPAN = 4096;

// Up to eight readers, each with at least 4,096 rowids.
std::size_t reader_count(std::int64_t first, std::int64_t last) {
  const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  const auto span = static_cast<double>(last) - static_cast<double>(first) + 1;
  return std::clamp<std::size_t>(static_cast<std::size_t>(span / 4096), 1, cores);
}

// Rows of one reader, their words as ids of the reader's own vocabulary:
// the thread that fills the table looks each distinct word up once per
// reader instead of once per clip.
struct ReadBatch {
  std::size_t reader = 0;
  std::vector<IndexedClip> clips;
  std::vector<std::string> new_words;  // the reader's next ids, in order
};

// The batches the readers hand to the thread that fills the table.
class BatchQueue {
 public:
  explicit BatchQueue(std::size_t readers) : readers_(readers) {}

  // False when the table's thread gave up.
  bool push(ReadBatch batch) {
    std::unique_lock guard(mutex_);
    room_.wait(guard, [&] { return batches_.size() < BUILD_QUEUE || abandoned_; });
    if (abandoned_) return false;
    batches_.push_back(std::move(batch));
    ready_.notify_one();
    return true;
  }
  void reader_done() {
    std::lock_guard guard(mutex_);
    --readers_;
    ready_.notify_one();
  }
  // Nothing once every reader is done and every batch taken.
  std::optional<ReadBatch> pop() {
    std::unique_lock guard(mutex_);
    ready_.wait(guard, [&] { return !batches_.empty() || readers_ == 0; });
    if (batches_.empty()) return std::nullopt;
    auto batch = std::move(batches_.front());
    batches_.pop_front();
    room_.notify_one();
    return batch;
  }
  void abandon() {
    std::lock_guard guard(mutex_);
    abandoned_ = true;
    batches_.clear();
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;  // a batch came, or a reader ended; under mutex_
  std::condition_variable room_;   // a batch was taken, or the queue abandoned; under mutex_
  std::deque<ReadBatch> batches_;  // under mutex_
  std::size_t readers_;                           // still reading; under mutex_
  bool abandoned_ = false;                        // under mutex_
};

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
  BackgroundTask keeper;
  {
    std::lock_guard guard(keeper_mutex_);
    keeper = keeper_;
  }
  keeper.wait();  // outside the lock, which the keeper takes as its passes end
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

ClipTable SearchIndex::read_table(bool keep_vectors) {
  // The rowids are split into ranges, each read on a connection of its own
  // and worked on by its own thread, while this one fills the table. Every
  // read transaction begins after the caller counted the commits, so a
  // commit that one range sees and another misses shows in that count.
  bool kept = false, rows_kept = false;
  std::int64_t first = 0, last = -1;
  std::size_t row_count = 0;
  store_.connect(Access::read, [&](sqlite::Connection& db) {
    kept = vector_copies::available(db);
    // The kept rows are read along the index of the browse order.
    rows_kept = index_rows::available(db) &&
                !db.query_value("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'clips_order' AND "
                                "tbl_name = 'clips'")
                     .is_null();
    auto bounds = db.query_row("SELECT MIN(rowid) AS first, MAX(rowid) AS last, COUNT(*) AS rows FROM clips");
    if (bounds && !(*bounds)["first"].is_null()) {
      first = (*bounds)["first"].get<std::int64_t>();
      last = (*bounds)["last"].get<std::int64_t>();
      row_count = static_cast<std::size_t>((*bounds)["rows"].get<std::int64_t>());
    }
  });
  const std::size_t readers = reader_count(first, last);
  const double width = (static_cast<double>(last) - static_cast<double>(first) + 1) / static_cast<double>(readers);
  const std::string query = indexed_clip_build_query(kept, rows_kept) + " WHERE c.rowid BETWEEN ? AND ?";
  static const std::string ROW_QUERY = std::string(INDEXED_CLIP_QUERY) + " WHERE rowid = ?";
  vectors_kept_ = kept;
  rows_kept_ = rows_kept;

  BatchQueue queue(readers);
  std::atomic<std::size_t> missing{0};  // clips whose vector or kept row could be kept
  std::vector<std::exception_ptr> failures(readers);
  ClipTable table;
  table.begin_bulk(row_count);
  {
    std::vector<std::jthread> workers;
    for (std::size_t reader = 0; reader < readers; ++reader)
      workers.emplace_back([&, reader] {
        try {
          // The outer ranges are open, so that no row falls outside them.
          auto start_of = [&](std::size_t range) { return first + static_cast<std::int64_t>(width * double(range)); };
          std::int64_t from = reader == 0 ? INT64_MIN : start_of(reader);
          std::int64_t to = reader + 1 == readers ? INT64_MAX : start_of(reader + 1) - 1;
          store_.connect(Access::read, [&](sqlite::Connection& db) {
            sqlite::Statement rows(db, query);
            rows.bind({from, to});
            std::optional<sqlite::Statement> whole_row;  // for kept rows that do not decode
            TokenVocabulary words;  // this reader's
            bool more = true;
            while (more) {
              ReadBatch batch;
              batch.reader = reader;
              while (batch.clips.size() < BUILD_BATCH && (more = rows.step())) {
                ClipRow row = read_clip_row(rows, true);
                batch.clips.push_back(indexed_clip(row));
                IndexedClip& clip = batch.clips.back();
                if (clip.incomplete) {
                  if (!whole_row) whole_row.emplace(db, ROW_QUERY);
                  whole_row->bind({clip.rowid});
                  if (!whole_row->step()) throw std::logic_error("a row read in this transaction is gone");
                  row = read_clip_row(*whole_row);
                  clip = indexed_clip(row);
                }
                if ((kept && vector_to_keep(row, clip)) || (rows_kept && row_to_keep(row, clip))) ++missing;
                clip.word_ids.reserve(clip.words.size());
                for (const auto& word : clip.words) {
                  const std::uint32_t known = words.id_count();
                  const std::uint32_t id = words.find_or_add(word);
                  if (id == known) batch.new_words.push_back(word);
                  clip.word_ids.push_back(id);
                }
                clip.words.clear();
                clip.words_resolved = true;
              }
              if (stopping_) throw BuildStopped{};
              if (!queue.push(std::move(batch))) return;
            }
          });
        } catch (...) {
          failures[reader] = std::current_exception();
          queue.abandon();
        }
        queue.reader_done();
      });
    try {
      // Each reader's word ids as ids of the table's vocabulary.
      std::vector<std::vector<std::uint32_t>> word_ids(readers);
      while (auto batch = queue.pop()) {
        std::vector<std::uint32_t>& ids = word_ids[batch->reader];
        for (const auto& word : batch->new_words) ids.push_back(table.word_id(word));
        for (auto& clip : batch->clips) {
          for (std::uint32_t& id : clip.word_ids) id = ids[id];
          table.put(std::move(clip));
        }
      }
    } catch (...) {
      queue.abandon();
      throw;
    }
  }
  for (auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
  table.end_bulk();
  if (keep_vectors && missing > 0) start_keeping();
  return table;
}

void SearchIndex::start_keeping() {
  std::lock_guard guard(keeper_mutex_);
  // A pass under way may already have gone past the rows this build found
  // without their copies (an older program's writes, say): it passes once more.
  if (keeper_running_) {
    keep_again_ = true;
    return;
  }
  keeper_running_ = true;
  keeper_ = BackgroundTask::start([this] {
    do {
      keep_missing_copies();
    } while (!stopping_ && another_keeping_pass());
  });
}

bool SearchIndex::another_keeping_pass() {
  std::lock_guard guard(keeper_mutex_);
  keeper_running_ = keep_again_;
  keep_again_ = false;
  return keeper_running_;
}

void SearchIndex::keep_missing_copies() {
  try {
    // Rows added later keep their vectors as they are committed.
    store_.connect(Access::read, [&](sqlite::Connection& db) {
      auto bounds = db.query_row("SELECT MIN(rowid) AS first, MAX(rowid) AS last FROM clips");
      if (!bounds || (*bounds)["first"].is_null()) return;
      const auto first = (*bounds)["first"].get<std::int64_t>();
      kept_after_ = first == INT64_MIN ? first : first - 1;
      keep_until_ = (*bounds)["last"].get<std::int64_t>();
    });
    if (kept_after_ >= keep_until_) return;
    while (!stopping_ && keep_some_vectors()) {
    }
  } catch (...) {
    // Only a faster next start is lost; the next build tries again.
  }
}

bool SearchIndex::keep_some_vectors() {
  // Read and written in one transaction, so a copy always matches the row
  // it was made from; a batch at a time, so that commits wait little.
  return store_.connect(Access::write, [&](sqlite::Connection& db) {
    static const std::string ROW_QUERY = std::string(INDEXED_CLIP_QUERY) + " WHERE rowid = ?";
    const bool rows_kept = rows_kept_;
    // The window ends at the KEEP_SPAN-th row, however far apart the rowids are.
    Json span_end = db.query_value("SELECT rowid FROM clips WHERE rowid > ? ORDER BY rowid LIMIT 1 OFFSET ?",
                                   {kept_after_, KEEP_SPAN - 1});
    const std::int64_t window_end =
        span_end.is_null() ? keep_until_ : std::min(keep_until_, span_end.get<std::int64_t>());
    struct Missing {
      std::int64_t rowid;
      bool vector;
    };
    std::vector<Missing> found;
    {
      sqlite::Statement rows(db, missing_kept_query(rows_kept));
      rows.bind({kept_after_, window_end, static_cast<std::int64_t>(KEEP_BATCH)});
      while (rows.step()) found.push_back({rows.integer(0), rows.integer(1) != 0});
    }
    std::vector<VectorToKeep> vectors;
    std::vector<RowToKeep> kept_rows;
    {
      sqlite::Statement row(db, ROW_QUERY);
      for (const Missing& missing : found) {
        row.bind({missing.rowid});
        if (!row.step()) continue;
        ClipRow values = read_clip_row(row);
        IndexedClip clip = indexed_clip(values);
        if (missing.vector)
          if (auto vector = vector_to_keep(values, clip)) vectors.push_back(std::move(*vector));
        if (!rows_kept) continue;
        if (auto kept = row_to_keep(values, clip)) kept_rows.push_back(std::move(*kept));
      }
    }
    for (auto& vector : vectors)
      db.execute("INSERT OR REPLACE INTO clip_vectors (id, form, vector) VALUES (?, ?, ?)",
                 {vector.id, KEPT_VECTOR_FORM, Json::binary(std::move(vector.vector))});
    for (auto& kept : kept_rows)
      db.execute("INSERT OR REPLACE INTO clip_index_rows (id, form, row) VALUES (?, ?, ?)",
                 {kept.id, KEPT_ROW_FORM, Json::binary(std::move(kept.row))});
    // A full batch may leave more in its window; otherwise the window is done.
    kept_after_ = found.size() == KEEP_BATCH ? found.back().rowid : window_end;
    return kept_after_ < keep_until_;
  });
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
    ClipTable table = read_table(true);
    std::unique_lock writer(gate_);
    if (commits_ != seen) continue;
    table_ = std::move(table);
    size_hint_ = table_.size();
    current_ = true;
    return;
  }
  std::unique_lock writer(gate_);
  table_ = read_table(true);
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
  std::vector<VectorToKeep> to_keep;
  std::vector<RowToKeep> rows_to_keep;
  {
    sqlite::Statement row(db, ROW_QUERY);
    for (std::int64_t rowid : rowids) {
      row.bind({rowid});
      if (!row.step()) {
        changes.gone.push_back(rowid);
        continue;
      }
      ClipRow values = read_clip_row(row);
      changes.present.push_back(indexed_clip(values));
      if (rows_kept_)
        if (auto kept = row_to_keep(values, changes.present.back())) rows_to_keep.push_back(std::move(*kept));
      if (!vectors_kept_) continue;
      if (auto vector = vector_to_keep(values, changes.present.back())) to_keep.push_back(std::move(*vector));
    }
  }
  // The triggers dropped the kept row of every clip changed here.
  for (auto& kept : rows_to_keep)
    db.execute("INSERT OR REPLACE INTO clip_index_rows (id, form, row) VALUES (?, ?, ?)",
               {kept.id, KEPT_ROW_FORM, Json::binary(std::move(kept.row))});
  // Kept in the same transaction as the row it was read from, so that the
  // next start need not read this clip's text. A copy of the current form
  // is left alone: the triggers would have dropped it had the embedding
  // changed.
  for (auto& vector : to_keep)
    db.execute(
        "INSERT INTO clip_vectors (id, form, vector) VALUES (?, ?, ?) ON CONFLICT (id) DO UPDATE SET "
        "form = excluded.form, vector = excluded.vector WHERE form <> excluded.form",
        {vector.id, KEPT_VECTOR_FORM, Json::binary(std::move(vector.vector))});
  if (count_rows) changes.row_count = db.query_value("SELECT COUNT(*) FROM clips").get<std::int64_t>();
  return changes;
}

void SearchIndex::apply(Changes changes) {
  bool bulk = changes.present.size() + changes.gone.size() > SMALL_BATCH;
  if (bulk) table_.begin_bulk();
  for (std::int64_t rowid : changes.gone) table_.remove(rowid);
  for (auto& clip : changes.present) table_.put(std::move(clip));
  if (bulk)
    table_.end_bulk();
  else
    table_.settle_totals();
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
