// Start-up, the single-instance rule and the ways the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/lib/http/free_port.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"

namespace kestrin::testing_support {
namespace {
namespace fs = std::filesystem;

// Passes on the running instance's environment, so the second process looks for the same port and
// workspace.
LaunchOptions options_for(const KestrinInstance& instance, std::vector<std::string> arguments) {
  LaunchOptions options;
  options.arguments = std::move(arguments);
  options.environment = instance.environment();
  return options;
}

TEST(StartAndQuit, QuitRequestEndsTheProcessWithStatusZero) {
  KestrinInstance instance;
  RawResponse answer = post_json(instance.port(), "/api/quit", instance.token());
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, R"({"ok": true})");
  EXPECT_EQ(instance.run().wait(), 0);
}

TEST(StartAndQuit, QuitFlagAsksTheServingInstanceAndStartsNothing) {
  KestrinInstance instance;
  // Two at once: one gets the quit through, the other may find it quitting;
  // both end normally.
  FinishedRun first, second;
  // run_to_end returns only when the process has ended, so the second run needs its own thread.
  // That thread writes second, which may be read only after the join.
  std::thread other([&] { second = run_to_end(options_for(instance, {"--quit"})); });
  // A shortened flag is accepted as --quit.
  first = run_to_end(options_for(instance, {"--q"}));
  other.join();
  EXPECT_EQ(first.status, 0) << first.error_output;
  EXPECT_EQ(second.status, 0) << second.error_output;
  // The address line is printed by a process that serves; its absence shows that this one only
  // passed the request on.
  EXPECT_EQ(first.standard_output.find("Kestrin: http"), std::string::npos);
  EXPECT_EQ(instance.run().wait(), 0);
}

TEST(StartAndQuit, QuitFlagWithNothingServingExitsAtOnce) {
  TemporaryFolder workspace;
  LaunchOptions options;
  options.arguments = {"--quit"};
  options.environment = {{"KESTRIN_PORT", std::to_string(free_port())}, {"KESTRIN_WORKSPACE", workspace.text()}};
  FinishedRun run = run_to_end(options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.standard_output, "");
  // No catalogue means the process left before it created the database.
  EXPECT_FALSE(fs::exists(workspace.path() / "data" / "catalogue.sqlite3"));
}

TEST(StartAndQuit, SecondStartOnThePortFailsAtTheLock) {
  KestrinInstance instance;
  // Same port as the running instance, and neither --quit nor --desktop to make it leave with
  // status 0: the lock refuses it.
  FinishedRun second = run_to_end(options_for(instance, {"--no-window"}));
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.error_output.find("Kestrin is already starting or quitting. Please try again shortly."),
            std::string::npos)
      << second.error_output;
  EXPECT_EQ(http_get(instance.port(), "/api/state").status, 200);  // the first one is unharmed
}

TEST(StartAndQuit, DesktopFlagFindsTheServingInstanceAndLeaves) {
  KestrinInstance instance;
  FinishedRun second = run_to_end(options_for(instance, {"--desktop", "--no-window"}));
  EXPECT_EQ(second.status, 0) << second.error_output;
  EXPECT_EQ(second.standard_output.find("Kestrin: http"), std::string::npos);
}

TEST(StartAndQuit, InterruptStopsServingWithStatusZero) {
  KestrinInstance instance;
  instance.run().send_signal(SIGINT);
  EXPECT_EQ(instance.run().wait(), 0);
  // The lock went with it: the port can be served again at once.
  KestrinInstance again({"--no-window"}, instance.environment());
  EXPECT_EQ(http_get(again.port(), "/api/state").status, 200);
}

TEST(StartAndQuit, FlagsAndSettingsThatCannotBeUsed) {
  TemporaryFolder workspace;
  const std::map<std::string, std::optional<std::string>> env{{"KESTRIN_PORT", std::to_string(free_port())},
                                                              {"KESTRIN_WORKSPACE", workspace.text()}};
  struct Case {
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> extra;
    int status;
    const char* on_stdout;
    const char* on_stderr;
  };
  // Help wins over --quit in the same call. Arguments the program does not know end with 2, a
  // known flag with an unusable setting with 1.
  const Case cases[] = {
      {{"--help"}, {}, 0, "usage: kestrin", ""},
      {{"-h", "--quit"}, {}, 0, "usage: kestrin", ""},
      {{"--bogus"}, {}, 2, "", "usage: kestrin"},
      {{"extra"}, {}, 2, "", "unrecognised argument: extra"},
      {{"--quit"}, {{"KESTRIN_PORT", "48x"}}, 1, "", "KESTRIN_PORT"},
  };
  for (const auto& c : cases) {
    LaunchOptions options;
    options.arguments = c.arguments;
    options.environment = env;
    // Applied after the shared environment, so a row's value replaces it: the last row swaps the
    // free port for 48x.
    for (const auto& [k, v] : c.extra) options.environment[k] = v;
    FinishedRun run = run_to_end(options);
    std::string shown = c.arguments.front();
    EXPECT_EQ(run.status, c.status) << shown;
    EXPECT_NE(run.standard_output.find(c.on_stdout), std::string::npos) << shown << ": " << run.standard_output;
    EXPECT_NE(run.error_output.find(c.on_stderr), std::string::npos) << shown << ": " << run.error_output;
  }
}

TEST(StartAndQuit, PortHeldByAForeignServiceFailsTheStart) {
  // A service that answers like a JSON API but is not Kestrin.
  int port = free_port();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening before the program starts, so its connection is queued even if the thread has not
  // reached accept yet.
  ASSERT_EQ(::listen(fd, 8), 0);
  std::atomic<bool> stop{false};
  std::thread foreign([&] {
    while (!stop) {
      // Blocks until a client comes, so the stop flag alone cannot end the loop; the shutdown of
      // the listening socket makes accept fail and the thread return.
      int client = ::accept(fd, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      (void)::recv(client, buffer, sizeof buffer, 0);
      // Valid JSON with an app member, but another name, so a check that only asked whether
      // something answers would be fooled.
      std::string body = R"({"app": "Something else"})";
      std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body;
      (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  });
  TemporaryFolder workspace;
  LaunchOptions options;
  // With --desktop the program leaves with status 0 on finding Kestrin; here it must not take the
  // foreign answer for that.
  options.arguments = {"--desktop", "--no-window"};
  options.environment = {{"KESTRIN_PORT", std::to_string(port)}, {"KESTRIN_WORKSPACE", workspace.text()}};
  FinishedRun run = run_to_end(options);
  // The order matters: the flag first, then the shutdown that wakes the blocked accept, and the
  // join last. Joining before the shutdown could wait forever.
  stop = true;
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  foreign.join();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.error_output.find("Kestrin could not start."), std::string::npos) << run.error_output;
  EXPECT_EQ(run.standard_output.find("Kestrin: http"), std::string::npos);
}

TEST(StartAndQuit, OldDatabaseIsCopiedBeforeTheUpgrade) {
  TemporaryFolder workspace;
  fs::create_directories(workspace.path() / "data");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((workspace.path() / "data" / "catalogue.sqlite3").c_str(), &db), SQLITE_OK);
  // An older catalogue: the clips table as it is now, but no inventory tables.
  const char* old_schema =
      "CREATE TABLE clips (id TEXT PRIMARY KEY, path TEXT UNIQUE NOT NULL, root TEXT NOT NULL, relative_path TEXT NOT "
      "NULL, filename TEXT NOT NULL, location TEXT NOT NULL, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, "
      "fingerprint TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'pending', metadata TEXT, frame_times TEXT, ai TEXT, "
      "embedding TEXT, overrides TEXT, favourite INTEGER NOT NULL DEFAULT 0, error TEXT, seconds REAL, updated REAL "
      "NOT NULL);"
      "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, fingerprint, updated) "
      "VALUES ('0123456789abcdef0123', '/f/a.mov', '/f', 'a.mov', 'a.mov', 'f', 10, 1, 'ab', 1.0);"
      "PRAGMA user_version = 1;";
  ASSERT_EQ(sqlite3_exec(db, old_schema, nullptr, nullptr, nullptr), SQLITE_OK);
  // Closed before the start so that the program finds the file complete and unlocked.
  sqlite3_close(db);
  KestrinInstance instance({"--no-window"}, {{"KESTRIN_WORKSPACE", workspace.text()}});
  std::vector<fs::path> copies;
  // Iterating throws if the backups folder was never made, so a missing copy fails the test here
  // or at the count.
  for (const auto& entry : fs::directory_iterator(workspace.path() / "data" / "backups")) copies.push_back(entry.path());
  ASSERT_EQ(copies.size(), 1u);
  // rfind with position 0 looks at the start alone, so it tests for the prefix; the rest of the
  // name is left open.
  EXPECT_EQ(copies[0].filename().string().rfind("before-0.2-", 0), 0u);
  EXPECT_EQ(copies[0].extension(), ".sqlite3");
  EXPECT_EQ(http_get(instance.port(), "/api/state").json()["totals"]["total"], 1);
  EXPECT_EQ(instance.quit(), 0);
}

TEST(StartAndQuit, DamagedDatabaseFailsTheStartAndIsLeftAlone) {
  TemporaryFolder workspace;
  // 4096 bytes of x lack the header that a SQLite file starts with, so the program cannot read it
  // as a database.
  std::string garbage(4096, 'x');
  workspace.write("data/catalogue.sqlite3", garbage);
  LaunchOptions options;
  options.arguments = {"--no-window"};
  options.environment = {{"KESTRIN_PORT", std::to_string(free_port())}, {"KESTRIN_WORKSPACE", workspace.text()}};
  FinishedRun run = run_to_end(options);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.error_output.find("Kestrin could not start."), std::string::npos);
  // The whole content is compared: the failed start must neither repair nor replace the file.
  EXPECT_EQ(read_file(workspace.path() / "data" / "catalogue.sqlite3"), garbage);
}

TEST(StartAndQuit, DatabaseFailureInARequestLeavesItUnansweredAndServes) {
  KestrinInstance instance;
  fs::path database = instance.workspace().path() / "data" / "catalogue.sqlite3";
  {
    // Truncating writes into the same file, so connections already open meet the damage too; a
    // deleted and recreated file would leave them reading the old one.
    std::ofstream damage(database, std::ios::binary | std::ios::trunc);
    damage << std::string(8192, 'z');
  }
  // The write-ahead log can hold newer pages than the main file; removing it keeps a new
  // connection from reading intact pages there. A missing file is no error for remove.
  fs::remove(database.string() + "-wal");
  fs::remove(database.string() + "-shm");
  // Browsing reads the database on every request (the state's summary is a
  // snapshot that only commits renew).
  RawResponse answer = http_get(instance.port(), "/api/clips");
  // Status 0 means no HTTP answer was read: the connection ended without one.
  EXPECT_EQ(answer.status, 0) << answer.status_line;
  // This file is served without the database, so a 200 shows the server outlived the failed
  // request.
  EXPECT_EQ(http_get(instance.port(), "/app.js").status, 200);
  EXPECT_NE(instance.run().error_output().find("/api/clips"), std::string::npos);
}

}  // namespace
}  // namespace kestrin::testing_support
