#include "app/quit_sequence.hpp"

#include <chrono>
#include <thread>

#include "app/server.hpp"
#include "core/background_task.hpp"

namespace kestrin::app {

void start_quit_sequence(Server& server, std::function<void()> stop_serving) {
  BackgroundTask::start([&server, stop_serving = std::move(stop_serving)] {
    // No wait has a time limit: work in progress is finished, never cut,
    // except the requests to the model server, which the scan and the
    // preparation job abandon once asked to stop (a server that hangs would
    // otherwise hold the quit for the whole time-out).
    server.catalogue.worker().wait();
    server.setup.thread().wait();
    while (server.previews.encoding()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto model = server.setup.model_process; model && model->running()) model->kill_tree();
    stop_serving();
  });
}

}  // namespace kestrin::app
