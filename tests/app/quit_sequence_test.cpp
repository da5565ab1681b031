// The quit sequence inside one process: what it waits for, what the service
// answers meanwhile, and the model server it ends.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/server.hpp"
#include "catalog/catalogue.hpp"
#include "local_ai/client.hpp"
#include "platform/process.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/gate.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::app {
namespace {
using namespace testing_support;

// Runs serve() on a second thread and holds its end back with gates, so a test can look at the
// service while it is quitting. Catalogue, local AI client and server are built on a temporary
// folder and free ports.
class QuitSequence : public testing::Test {
 protected:
  QuitSequence()
      : catalogue((folder.path() / "data").string()),
        local_ai("127.0.0.1:" + std::to_string(free_port())),
        server(catalogue, local_ai, ServiceSettings{free_port(), paths::Locations{}}) {}

  void start_serving() {
    serving = std::thread([this] {
      server.serve();
      served = true;
    });
  }
  // Joins while the server is still alive, since members are destroyed after this body. A test
  // must therefore have released whatever holds serve() back, or the join does not return.
  ~QuitSequence() override {
    if (serving.joinable()) serving.join();
  }
  // Used both ways: true proves that serve() returned in time, false that something still held it
  // for the whole limit.
  bool stopped_within(std::chrono::milliseconds limit) {
    return testing_support::eventually([this] { return served.load(); }, limit);
  }

  TemporaryFolder folder;
  catalog::Catalogue catalogue;
  local_ai::Client local_ai;
  Server server;
  std::thread serving;
  std::atomic<bool> served{false};
};

TEST_F(QuitSequence, WaitsForTheScanWorkerWhileStillAnswering) {
  Gate finish;
  std::atomic<bool> saw_pause{false};
  {
    // The worker is started with the catalogue lock held.
    std::lock_guard guard(catalogue.lock);
    catalogue.start_worker([&] {
      finish.wait();
      // Read after the gate opens, so it tells whether the pause was requested while the worker
      // was still busy.
      saw_pause = catalogue.pause_event.is_set();
    });
  }
  start_serving();
  const int port = server.port();
  // The quit is acknowledged at once, although the worker has not finished.
  EXPECT_EQ(post_json(port, "/api/quit", server.token).body, R"({"ok": true})");

  // Quitting: reads go on, every command is refused, a second quit included.
  EXPECT_EQ(http_get(port, "/api/state").json()["closing"], true);
  // The unknown path gets the same 400 and text as the real commands, so the refusal does not
  // depend on the route existing.
  for (const char* path : {"/api/quit", "/api/backup", "/api/nothing"}) {
    RawResponse refused = post_json(port, path, server.token);
    EXPECT_EQ(refused.status, 400) << path;
    EXPECT_EQ(refused.json()["error"], "Kestrin is finishing its current work and quitting.") << path;
  }
  EXPECT_FALSE(stopped_within(std::chrono::milliseconds(300)));

  finish.open();
  EXPECT_TRUE(stopped_within(std::chrono::seconds(10)));
  EXPECT_TRUE(saw_pause);  // the worker was asked to stop after its unit of work
}

TEST_F(QuitSequence, WaitsForPreviewEncodingAndTheSetupJob) {
  Gate setup_done;
  {
    std::lock_guard guard(server.setup.lock);
    // Stands in the place of a preparation job and lasts until the gate opens.
    server.setup.setup_thread = BackgroundTask::start([&] { setup_done.wait(); });
  }
  {
    std::lock_guard guard(server.previews.preview_lock);
    // Listing a clip id is enough to count as an encoding in progress; no worker runs, so the test
    // removes the entry itself.
    server.previews.active_previews.insert("0123456789abcdef0123");
  }
  start_serving();
  server.request_quit();
  EXPECT_FALSE(stopped_within(std::chrono::milliseconds(300)));
  // The two holds are released one at a time, which leaves the preview alone to keep the service
  // up in the next check.
  setup_done.open();
  EXPECT_FALSE(stopped_within(std::chrono::milliseconds(300)));  // the preview is still being encoded
  {
    std::lock_guard guard(server.previews.preview_lock);
    server.previews.active_previews.clear();
  }
  EXPECT_TRUE(stopped_within(std::chrono::seconds(10)));
}

TEST_F(QuitSequence, EndsTheModelServerThisRunStartedWithItsChildren) {
  platform::LongRunningLaunch launch;
  // The model server's own child writes its pid, so that its end can be seen.
  const auto child_pid_file = folder.path() / "child.pid";
  // The shell starts a sleep in the background, writes that child's pid ($!) to the file and stays
  // alive in a second sleep. Ending only the shell would leave the background sleep running.
  launch.arguments = {"/bin/sh", "-c", "sleep 300 & echo $! > '" + child_pid_file.string() + "'; sleep 300; wait"};
  launch.log_file = (folder.path() / "model.log").string();
  std::shared_ptr<platform::RunningProcess> model = platform::start_long_running(launch);
  std::string child_pid = testing_support::wait_for_line_file(child_pid_file);
  ASSERT_FALSE(child_pid.empty()) << "the model server's child did not start";
  long child = std::stol(child_pid);
  ASSERT_TRUE(testing_support::process_alive(child));
  // Storing the process in the setup state is what makes it the server's own to end at quit.
  server.setup.model_process = model;
  start_serving();
  server.request_quit();
  ASSERT_TRUE(stopped_within(std::chrono::seconds(10)));
  EXPECT_FALSE(model->running());
  EXPECT_TRUE(testing_support::wait_until_dead(child)) << "the model server's child outlived it";
}

TEST_F(QuitSequence, InterruptWaitsForTheWorkerButDoesNotClose) {
  Gate finish;
  {
    std::lock_guard guard(catalogue.lock);
    catalogue.start_worker([&] { finish.wait(); });
  }
  start_serving();
  // The listener took the signal over when it was made: no need to wait for the loop.
  ::kill(::getpid(), SIGINT);
  // The signal stops the service only after the worker, as a quit does, and asks the worker to
  // pause. The closing flag stays false, which is the difference from a quit.
  EXPECT_FALSE(stopped_within(std::chrono::milliseconds(300)));
  EXPECT_TRUE(catalogue.pause_event.is_set());
  EXPECT_FALSE(server.closing());
  finish.open();
  EXPECT_TRUE(stopped_within(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace kestrin::app
