// The local AI preparation job on a Server in this process, with a model
// server program in the workspace that runs the model-server stand-in.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/server.hpp"
#include "catalog/catalogue.hpp"
#include "core/errors.hpp"
#include "local_ai/client.hpp"
#include "provisioning/runtime_layout.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/http/test_http_server.hpp"
#include "support/lib/stand_ins/fake_model_server.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::app {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

const char* const DOWNLOADING_MODELS = "Downloading local AI models (several GB). You can keep browsing.";

// Keeps assets, data and runtime under one temporary folder, so a job's files stay apart from
// those of other tests.
paths::Locations locations_of(const TemporaryFolder& workspace) {
  paths::Locations locations;
  locations.assets = workspace.text();
  locations.workspace = workspace.text();
  locations.data = (workspace.path() / "data").string();
  locations.runtime = (workspace.path() / "runtime").string();
  return locations;
}

// Runs real preparation jobs against a program installed in the workspace. Tests call prepare(),
// follow the job through the setup state, and read afterwards from the request log which models
// were asked for.
class PreparationJob : public ::testing::Test {
 protected:
  // The initialisers depend on the declaration order of the members: the workspace must exist
  // before the catalogue and the server take paths from it. The model server and the service each
  // get a port of their own.
  PreparationJob()
      : catalogue((workspace.path() / "data").string()),
        local_ai("127.0.0.1:" + std::to_string(free_port())),
        server(catalogue, local_ai, ServiceSettings{free_port(), locations_of(workspace)}) {}
  // The job is waited for first, because it may still store a model process while it runs. Only
  // then does the pointer say for certain whether there is a process to end, and kill_tree() takes
  // its children along.
  ~PreparationJob() override {
    server.setup.thread().wait();
    if (server.setup.model_process) server.setup.model_process->kill_tree();
  }

  // The log argument is added for each caller, since pulled_models() reads that file. Call this
  // before prepare(), so that the job finds the program in place.
  FakeModelServerRecord install_model_server(std::vector<std::string> stand_in_arguments = {}) {
    stand_in_arguments.insert(stand_in_arguments.end(), {"--log", stand_in_log.string()});
    return write_fake_model_server(provisioning::ollama_marker(workspace.text()),
                                   serve_with_stand_in(KESTRIN_MODEL_STAND_IN, stand_in_arguments));
  }
  // Waits until the setup state satisfies `done`; returns it.
  Json wait_for(const std::function<bool(const Json&)>& done, std::chrono::seconds limit = 60s) {
    Json state;
    // The result is ignored on purpose: after a timeout the last state read is returned, and the
    // caller's comparison then shows where the job got stuck.
    testing_support::eventually([&] { return done(state = server.setup.state_copy()); }, limit);
    return state;
  }
  // Anything but "running" counts as finished, "idle" included, so prepare() has to come first.
  // The state can change before the thread ends, hence the second wait.
  Json wait_until_finished(std::chrono::seconds limit = 60s) {
    Json state = wait_for([](const Json& s) { return s["state"] != "running"; }, limit);
    server.setup.thread().wait();
    return state;
  }
  // The log holds one JSON request per line, and pulls are returned in the order they were logged.
  // If the file does not exist the loop body never runs and the list is empty.
  std::vector<std::string> pulled_models() const {
    std::vector<std::string> models;
    std::ifstream in(stand_in_log);
    for (std::string line; std::getline(in, line);) {
      Json request = parse_json(line);
      if (request["path"] == "/api/pull") models.push_back(request["body"]["model"]);
    }
    return models;
  }

  TemporaryFolder workspace;
  // Uses workspace in its initialiser and must therefore stay declared below it.
  fs::path stand_in_log = workspace.path() / "stand-in-requests.jsonl";
  catalog::Catalogue catalogue;
  local_ai::Client local_ai;
  Server server;
};

TEST_F(PreparationJob, StartsTheServerAndEndsReadyWhenTheModelsArePresent) {
  auto record = install_model_server();
  // Before the first request the state is idle with an empty message, not absent.
  EXPECT_EQ(server.setup.state_copy(), (Json{{"state", "idle"}, {"message", ""}}));
  server.prepare();
  // Read without waiting: the first message has to be in place when prepare() returns.
  EXPECT_EQ(server.setup.state_copy()["message"], "Preparing local AI\u2026");
  EXPECT_EQ(wait_until_finished(), (Json{{"state", "complete"}, {"message", "Local AI ready"}}));
  ASSERT_TRUE(server.setup.model_process);
  EXPECT_TRUE(server.setup.model_process->running());
  // The installed program records the arguments it was started with, which shows that the job ran
  // it with "serve" alone.
  EXPECT_EQ(read_file(record.arguments), "serve\n");
  EXPECT_TRUE(pulled_models().empty());  // nothing is downloaded without being asked
}

TEST_F(PreparationJob, WithAModelMissingItEndsAskingForTheDownload) {
  // Only one of the two models is listed, so embeddinggemma is the missing one. A server that
  // answers is not enough for the job to complete.
  install_model_server({"--models", "gemma3:4b"});
  server.prepare();
  EXPECT_EQ(wait_until_finished(),
            (Json{{"state", "failed"}, {"message", "Use Prepare local AI to download the required models."}}));
  EXPECT_TRUE(pulled_models().empty());
}

TEST_F(PreparationJob, WithDownloadsBothModelsArePulledWhileASecondRequestIsRefused) {
  // The delay stretches the pulls so that the downloading message can be observed and the second
  // request arrives while the job is still running.
  install_model_server({"--models", "", "--pull-delay-ms", "100"});
  // With the ffmpeg marker present the job goes on to the models without downloading video tools.
  workspace.write("runtime/ffmpeg/" + provisioning::this_system_sources().ffmpeg.marker, "installed");
  server.prepare(true);
  Json pulling = wait_for([](const Json& s) { return s["message"] == DOWNLOADING_MODELS; });
  EXPECT_EQ(pulling, (Json{{"state", "running"}, {"message", DOWNLOADING_MODELS}}));
  // The refusal is thrown to the caller, while the running job keeps its state and message, as the
  // next check shows.
  EXPECT_EQ(failure_text<InvalidInput>([&] { server.prepare(true); }), "Local AI preparation is already running.");
  EXPECT_EQ(server.setup.state_copy()["message"], DOWNLOADING_MODELS);
  EXPECT_EQ(wait_until_finished(), (Json{{"state", "complete"}, {"message", "Local AI ready"}}));
  // The order matters as well as the names: the models are pulled one after the other, gemma3:4b
  // first.
  EXPECT_EQ(pulled_models(), (std::vector<std::string>{"gemma3:4b", "embeddinggemma"}));
}

TEST_F(PreparationJob, OfRequestsArrivingTogetherExactlyOneStartsAJob) {
  install_model_server({"--models", "", "--pull-delay-ms", "50"});
  workspace.write("runtime/ffmpeg/" + provisioning::this_system_sources().ffmpeg.marker, "installed");
  std::atomic<int> started{0};
  std::atomic<int> refused{0};
  // Holds the threads in a spin until all eight exist, so that their calls overlap as closely as
  // possible instead of following thread creation.
  std::atomic<bool> go{false};
  std::vector<std::thread> requests;
  for (int i = 0; i < 8; ++i)
    requests.emplace_back([&] {
      while (!go) std::this_thread::yield();
      try {
        server.prepare(true);
        // Reached only if prepare() returned normally. A refused call throws InvalidInput and is
        // counted below, so the two counters add up to the eight requests.
        ++started;
      } catch (const InvalidInput&) {
        ++refused;
      }
    });
  go = true;
  // The counters are final only once the threads have been joined.
  for (auto& request : requests) request.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(refused, 7);
  wait_until_finished();
  // Two pulls are the work of one job; a second job pulling the same models would bring the log to
  // four.
  EXPECT_EQ(pulled_models().size(), 2u);
}

TEST_F(PreparationJob, AnErrorEventEndsTheJobWithTheServersTextAndNoSecondPull) {
  install_model_server({"--models", "", "--fail", "pull-error"});
  workspace.write("runtime/ffmpeg/" + provisioning::this_system_sources().ffmpeg.marker, "installed");
  server.prepare(true);
  EXPECT_EQ(wait_until_finished(),
            (Json{{"state", "failed"}, {"message", "stand-in pull interrupted: registry connection lost"}}));
  // The error came with the first model, so a single entry proves both that it was not retried and
  // that embeddinggemma was not tried.
  EXPECT_EQ(pulled_models(), std::vector<std::string>{"gemma3:4b"});
}

const char* const STOPPED_AT_QUIT =
    "Local AI preparation stopped as Kestrin quit. Use Prepare local AI to finish it.";

// A model server that never answers holds no quit: the job gives up its wait.
class PreparationJobAtQuit : public PreparationJob {
 protected:
  // serve() blocks until the service stops, so it gets its own thread. The flag is set after it
  // returns, which lets a test wait with a limit where join() has none.
  void start_serving() {
    serving = std::thread([this] {
      server.serve();
      served = true;
    });
  }
  // Whether the limit was met is noted before join(), which waits however long serve() takes. Call
  // it once, after start_serving(), as joining a thread that was never started throws.
  bool quit_within(std::chrono::seconds limit) {
    server.request_quit();
    bool quick = eventually([this] { return served.load(); }, limit);
    serving.join();
    return quick;
  }
  std::thread serving;
  // Atomic because the serving thread writes it while the test thread polls it.
  std::atomic<bool> served{false};
};

TEST_F(PreparationJobAtQuit, APullTheServerNeverAnswersIsAbandoned) {
  // The failure is confined to the pull path, so the job's earlier requests are answered and it
  // gets as far as the pull.
  install_model_server({"--models", "", "--fail", "hang", "--fail-scope", "/api/pull"});
  workspace.write("runtime/ffmpeg/" + provisioning::this_system_sources().ffmpeg.marker, "installed");
  start_serving();
  server.prepare(true);
  // Quitting before the pull is logged would test a job that had not yet begun to wait on it.
  ASSERT_TRUE(eventually([&] { return !pulled_models().empty(); }, 60s)) << "the pull did not reach the server";
  EXPECT_TRUE(quit_within(10s)) << "quit waited on the pull";
  EXPECT_EQ(server.setup.state_copy(), (Json{{"state", "failed"}, {"message", STOPPED_AT_QUIT}}));
  EXPECT_EQ(pulled_models(), std::vector<std::string>{"gemma3:4b"});  // the second model was not asked for
}

TEST_F(PreparationJobAtQuit, AStartedServerThatNeverAnswersIsNoLongerWaitedForAndIsEnded) {
  // The program only sleeps and opens no port, so probes get no answer. exec replaces the shell
  // without changing its process id, which keeps the recorded pid valid.
  auto record = write_fake_model_server(provisioning::ollama_marker(workspace.text()), "exec sleep 300");
  start_serving();
  server.prepare();
  // Waiting for the pid file also makes sure that the program has started before the quit is
  // requested.
  long pid = std::stol(wait_for_line_file(record.pid));
  EXPECT_TRUE(quit_within(10s)) << "quit waited out the probing window";
  EXPECT_EQ(server.setup.state_copy(), (Json{{"state", "failed"}, {"message", STOPPED_AT_QUIT}}));
  EXPECT_TRUE(wait_until_dead(pid)) << "the server this run started outlived the quit";
}

TEST_F(PreparationJob, AnInstallerFailureEndsTheJobWithItsMessage) {
  TestHttpServer source;
  source.serve("/ffmpeg.zip.sha256", text("gone", 404).paced(200ms, 1));  // slow enough to be seen
  {
    // The job reads the sources from its own thread, so they are changed under the setup lock and
    // before prepare().
    std::lock_guard guard(server.setup.lock);
    server.setup.sources.ffmpeg = {source.url("/ffmpeg.zip"), "", source.url("/ffmpeg.zip.sha256"),
                                   "ffmpeg-essentials.zip", "bin/ffmpeg"};
    server.setup.sources.ffmpeg_from_system = false;
  }
  server.prepare(true);
  // Waits for the first message that differs from the opening one; the delayed checksum answer
  // keeps that step visible.
  Json installing = wait_for([](const Json& s) { return s["message"] != "Preparing local AI\u2026"; });
  EXPECT_EQ(installing,
            (Json{{"state", "running"}, {"message", "Downloading video tools and the local AI runtime\u2026"}}));
  EXPECT_EQ(wait_until_finished(),
            (Json{{"state", "failed"},
                  {"message", "The checksum file " + source.url("/ffmpeg.zip.sha256") +
                                  " could not be fetched: the server answered with status 404."}}));
  // The installer failed before the job came to starting a model server, so no process is held.
  EXPECT_FALSE(server.setup.model_process);
}

TEST_F(PreparationJob, ALaterJobFindsTheServerAndKeepsTheProcessTheFirstStarted) {
  auto record = install_model_server();
  server.prepare();
  wait_until_finished();
  // Keeps the first job's pointer, so that the comparison below can tell the same process object
  // from a new one.
  auto first = server.setup.model_process;
  ASSERT_TRUE(first);
  std::string first_pid = read_file(record.pid);
  server.prepare();
  EXPECT_EQ(wait_until_finished()["state"], "complete");
  EXPECT_EQ(server.setup.model_process, first);
  EXPECT_TRUE(first->running());
  EXPECT_EQ(read_file(record.pid), first_pid);  // started once
}

// Slow on purpose: the probing window is not shortened for the test.
TEST_F(PreparationJob, AServerThatNeverAnswersFailsTheJobAfterTheProbingWindow) {
  auto record = write_fake_model_server(provisioning::ollama_marker(workspace.text()), "exec sleep 300");
  auto began = std::chrono::steady_clock::now();
  server.prepare();
  // The limit is far above the probing window, so the job ends by its own decision and not by the
  // test's patience.
  EXPECT_EQ(wait_until_finished(200s),
            (Json{{"state", "failed"}, {"message", "Local model server did not start. See data/ollama.log"}}));
  EXPECT_GE(std::chrono::steady_clock::now() - began, 30s);
  // The process is not kept here, so the fixture's destructor would not end it; that is why the
  // pid is needed below.
  EXPECT_FALSE(server.setup.model_process);
  // Left running, as it may still come up; the test ends it itself.
  long pid = std::stol(wait_for_line_file(record.pid));
  EXPECT_TRUE(process_alive(pid));
  ::kill(pid, SIGKILL);
  EXPECT_TRUE(wait_until_dead(pid));
}

}  // namespace
}  // namespace kestrin::app
