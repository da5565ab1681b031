#pragma once
// A handle on a background thread: the thread runs detached, so it never keeps
// the process alive, and the handle still tells whether it is running and lets
// others wait for it to end.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kestrin {

class BackgroundTask {
 public:
  BackgroundTask() = default;  // no task: not alive, wait returns at once

  // Starts `body` on a new detached thread. A failure escaping `body` is
  // written to the error output; it never ends the process.
  static BackgroundTask start(std::function<void()> body);

  bool exists() const { return state_ != nullptr; }
  bool alive() const;  // started and not yet finished
  void wait() const;   // until finished

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;  // guarded by mutex
  };
  std::shared_ptr<State> state_;
};

}  // namespace kestrin
