#pragma once
// A gate the test opens to let a piece of pretend background work finish.
#include <condition_variable>
#include <mutex>

namespace kestrin::testing_support {

class Gate {
 public:
  // Lets every waiter, present and future, go on.
  void open();
  // Blocks until the gate is open.
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;  // guarded by mutex_
};

}  // namespace kestrin::testing_support
