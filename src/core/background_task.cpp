/*
 * Runs a function on a detached thread that shares one state with all copies of the handle. The
 * thread holds its own reference, so every handle may be dropped while it still runs.
 */
#include "core/background_task.hpp"

#include <cstdio>
#include <exception>
#include <thread>

#include "core/errors.hpp"

namespace kestrin {

BackgroundTask BackgroundTask::start(std::function<void()> body) {
  BackgroundTask task;
  task.state_ = std::make_shared<State>();
  std::thread([state = task.state_, body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "Background task failed: %s: %s\n", failure_kind(error), error.what());
    } catch (...) {
      std::fprintf(stderr, "Background task failed\n");
    }
    // Reached after a failure too, or `wait` would block for ever.
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->finished_changed.notify_all();
  }).detach();
  return task;
}

bool BackgroundTask::alive() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return !state_->finished;
}

void BackgroundTask::wait() const {
  if (!state_) return;
  std::unique_lock lock(state_->mutex);
  // The condition also covers a task that finished before the wait began.
  state_->finished_changed.wait(lock, [&] { return state_->finished; });
}

}  // namespace kestrin
