#pragma once
// The search index: a copy of what search reads from every row of `clips`
// (see ClipTable), held by the catalogue and kept current by every write.
//
// How it stays correct. The store commits every transaction that changes
// `clips` through commit_changes: the changed rows are read again inside the
// transaction, then the gate's writer side is taken, the transaction commits,
// the rows are applied and the gate is released. Readers hold the reader side
// for the whole of a query and open their database transaction under it, so
// the copy and the database they read show the same committed state. A
// failed commit discards the rows; anything that goes wrong after a commit
// marks the copy stale, and so does a row count that differs from the
// table's (taken after statements that may drop rows unreported, and before
// each query, which also catches writes past the store; a reading connection
// remembers it until any connection commits). A stale or never built copy is
// built again before it is read:
// from a read transaction of its own, without holding the gate, and put in
// place only if no commit to `clips` came in meanwhile (after two such
// misses, with the writer side held throughout). The first build starts in
// the background when the catalogue opens.
//
// Writes must go through Store::connect or Store::session (which every
// catalogue part uses); a connection of any other origin bypasses the copy
// until the next start.
// Never write to the database while holding a Reading, and never take the
// catalogue's `lock` under one: a commit waiting for the gate would wait
// forever.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "catalog/search/clip_table.hpp"
#include "catalog/store/clips_observer.hpp"
#include "catalog/store/commit_gate.hpp"
#include "catalog/store/store.hpp"
#include "core/background_task.hpp"

namespace kestrin::catalog {

class SearchIndex final : public ClipsObserver {
 public:
  explicit SearchIndex(Store& store);
  ~SearchIndex() override;  // stops a build in the background and waits for it
  SearchIndex(const SearchIndex&) = delete;
  SearchIndex& operator=(const SearchIndex&) = delete;

  // Builds the copy on a background thread (it gives up when the index is
  // destroyed first).
  void start_building();

  // The current copy with commits held back for as long as it lives.
  class Reading {
   public:
    const ClipTable& table() const { return index_->table_; }
    // The commits to `clips` so far (see while_commits_held).
    std::uint64_t commits() const { return index_->commits_; }
    // The copy was found to differ from the database: build it again before
    // the next reading.
    void mark_stale() const { index_->current_ = false; }

   private:
    friend class SearchIndex;
    Reading(const SearchIndex* index, std::shared_lock<CommitGate> hold) : index_(index), hold_(std::move(hold)) {}
    const SearchIndex* index_;
    std::shared_lock<CommitGate> hold_;
  };
  // Builds the copy first when it is stale or was never built. Database
  // failures of that build reach the caller.
  Reading read();
  // The copy only if it is current at once; nothing while it is being built.
  std::optional<Reading> read_if_current();

  // Runs `read(commits)` with commits to `clips` held back, where `commits`
  // counts those committed so far, without building the copy: for values
  // derived from the table that only need to know whether it changed.
  void while_commits_held(const std::function<void(std::uint64_t commits)>& read);

  // Memory held by the copy, in bytes.
  std::size_t bytes();

  void commit_changes(sqlite::Connection& db, const ClipChanges& changes, const std::function<void()>& commit) override;

 private:
  struct Changes;
  std::optional<Changes> read_changes(sqlite::Connection& db, const std::vector<std::int64_t>& rowids, bool count_rows);
  void apply(Changes changes);
  // Makes the copy current; takes build_mutex_, then the gate.
  void build();
  // `keep_vectors`: afterwards, keep in the background the vectors that had
  // to be read from text.
  ClipTable read_table(bool keep_vectors);
  void start_keeping();
  void keep_missing_copies();
  bool another_keeping_pass();
  // Keeps the missing vectors and rows of the next window of rowids; false
  // when the last was done.
  bool keep_some_vectors();

  Store& store_;
  CommitGate gate_;
  std::mutex build_mutex_;                    // one build at a time; never taken under the gate
  ClipTable table_;                           // read under the reader side, changed under the writer side
  mutable std::atomic<bool> current_{false};  // false: build before reading; written under either side
  std::uint64_t commits_ = 0;                 // changed under the writer side
  std::atomic<std::size_t> size_hint_{0};     // table_.size(), for decisions taken before locking
  std::atomic<bool> stopping_{false};
  // clip_vectors and its triggers were there at the last build: commits keep
  // the vectors they read. Written by builds, read by commits.
  std::atomic<bool> vectors_kept_{false};
  // The same for clip_index_rows: commits and the keeper keep the rows of
  // the clips with embeddings.
  std::atomic<bool> rows_kept_{false};
  BackgroundTask builder_;
  std::mutex keeper_mutex_;       // guards keeper_, keeper_running_ and keep_again_
  BackgroundTask keeper_;         // keeps missing vectors after a build; waited for by the destructor
  bool keeper_running_ = false;   // its passes are not over yet
  bool keep_again_ = false;       // a build found copies missing during a pass: one more pass
  // The keeper's own, set by it as it starts: the last rowid it passed, and
  // the largest rowid when it started.
  std::int64_t kept_after_ = 0;
  std::int64_t keep_until_ = 0;
};

}  // namespace kestrin::catalog
