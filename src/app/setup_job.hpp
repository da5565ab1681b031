#pragma once
#include <memory>
#include <mutex>
#include <string_view>

#include "core/background_task.hpp"
#include "core/json.hpp"
#include "core/manual_reset_event.hpp"
#include "platform/process.hpp"
#include "provisioning/runtime_sources.hpp"
#include "provisioning/system_runtime.hpp"

namespace kestrin::app {

// The local AI preparation job's shared state.
struct SetupJob {
  // Guards `state`, `sources` and the test-and-start of the job, so that a
  // reader always gets a whole mapping and two requests cannot both start a job.
  mutable std::mutex lock;
  Json state = Json{{"state", "idle"}, {"message", ""}};  // guarded by lock
  BackgroundTask setup_thread;                            // guarded by lock
  // Where a job with downloads installs from; each job takes a copy when it
  // starts. Guarded by lock.
  provisioning::RuntimeSources sources = provisioning::this_system_sources();
  // The model server that this run started. Written by the job's thread only;
  // the quit sequence reads it after that thread has ended.
  std::shared_ptr<platform::RunningProcess> model_process;
  // Set once, at quit: the job's probing and model downloads end at once,
  // so that quitting never waits on a model server that hangs. Thread-safe.
  ManualResetEvent quit_event;

  Json state_copy() const {
    std::lock_guard guard(lock);
    return state;
  }
  BackgroundTask thread() const {
    std::lock_guard guard(lock);
    return setup_thread;
  }
  void set_state(std::string_view name, std::string_view message) {
    std::lock_guard guard(lock);
    state = Json{{"state", name}, {"message", message}};
  }
};

}  // namespace kestrin::app
