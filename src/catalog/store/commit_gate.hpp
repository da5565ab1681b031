#pragma once
// A readers-writer lock that lets a waiting writer go first: readers that
// arrive while a writer waits queue behind it, so a steady stream of searches
// can never hold a commit back for long. Not re-entrant on either side: a
// thread that holds the reader side must not ask for it again.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kestrin::catalog {

class CommitGate {
 public:
  // The writer side (std::unique_lock works with these).
  void lock();
  void unlock();
  // The reader side (std::shared_lock works with these).
  void lock_shared();
  void unlock_shared();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t readers_ = 0;          // holding the reader side; guarded by mutex_
  std::size_t waiting_writers_ = 0;  // guarded by mutex_
  bool writing_ = false;             // guarded by mutex_
};

}  // namespace kestrin::catalog
