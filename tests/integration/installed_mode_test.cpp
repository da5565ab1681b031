// The program laid out as an installation: web files beside the executable,
// output in log files, the probe at every start, a notice on failure. Also
// the file answer, on web files of known sizes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/lib/eventually.hpp"
#include "support/lib/http/free_port.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"

namespace kestrin::testing_support {
namespace {
namespace fs = std::filesystem;

// An installation in a temporary folder: the test binary linked (not copied
// when the file system allows) beside a web folder of the test's own.
class Installation {
 public:
  // The folders come first, since neither the link nor the copy creates them.
  Installation() {
    fs::create_directories(root.path() / "install" / "web");
    binary = root.path() / "install" / "kestrin";
    std::error_code error;
    // With an error_code this does not throw, so a failure, such as a temporary folder on another
    // file system, leads to the copy. The copy does throw, as there is nothing left to try.
    fs::create_hard_link(KESTRIN_BINARY, binary, error);
    if (error) fs::copy_file(KESTRIN_BINARY, binary);
    // The byte ranges and totals in the tests below are worked out from this length.
    page = std::string(1000, 'k');
    root.write("install/web/index.html", page);
    // Empty on purpose: no byte range can be satisfied in a file of length 0.
    root.write("install/web/app.js", "");
    // The settings start with a UTF-8 byte order mark, which the program must skip. They name the
    // workspace that data() points into.
    root.write("install/kestrin.json", "\xEF\xBB\xBF{\"workspace\": \"" + (root.path() / "ws").string() + "\"}");
    root.make_folder("runtime-dir");
  }

  // Each call gives the same port and runtime folder, so a second program started with these
  // options meets the first. KESTRIN_WORKSPACE gets no value, which leaves the choice of workspace
  // to kestrin.json.
  LaunchOptions options(std::vector<std::string> arguments) const {
    LaunchOptions o;
    o.binary = binary.string();
    o.arguments = std::move(arguments);
    o.environment = {{"KESTRIN_PORT", std::to_string(port)},
                     {"KESTRIN_WORKSPACE", std::nullopt},
                     {"XDG_RUNTIME_DIR", (root.path() / "runtime-dir").string()},
                     {"DISPLAY", std::nullopt},
                     {"WAYLAND_DISPLAY", std::nullopt},
                     {"KESTRIN_MODEL_PORT", std::to_string(free_port())}};
    return o;
  }
  fs::path data() const { return root.path() / "ws" / "data"; }

  TemporaryFolder root;
  fs::path binary;
  std::string page;
  int port = free_port();
};

TEST(InstalledMode, WritesToLogFilesAndAnswersRanges) {
  Installation installation;
  // Declared after the installation and so destroyed before it: the folder outlasts the run.
  ProgramRun run(installation.options({"--no-window"}));
  const std::string line = "Kestrin: http://127.0.0.1:" + std::to_string(installation.port);
  // Standard output goes to the server log, not to the console.
  auto log_has_line = [&] {
    // The log does not exist until the program has made it. The error_code keeps a failed look
    // from throwing, and the file is read only once it is there.
    std::error_code e;
    return fs::exists(installation.data() / "server.log", e) &&
           read_file(installation.data() / "server.log").find(line) != std::string::npos;
  };
  // Also stops when the program has ended, so a failed start is reported at once and not after 30
  // seconds. The line is therefore checked again below.
  eventually([&] { return log_has_line() || !run.running(); }, std::chrono::seconds(30));
  ASSERT_TRUE(log_has_line()) << run.error_output();
  EXPECT_EQ(run.standard_output(), "");
  EXPECT_TRUE(fs::exists(installation.data() / "server-errors.log"));

  const int port = installation.port;
  struct Case {
    const char* target;
    std::optional<std::string> range;
    int status;
    std::string body;
    std::optional<std::string> content_range;
  };
  const std::string& page = installation.page;
  // The page's last byte is number 999. "990-" and "-10" both mean its last 10 bytes, and an end
  // of 99999 is cut to 999. A start of 1000 is just past the end, 500-100 runs backwards and "-0"
  // asks for nothing: all three give 416. In the empty file even "0-" cannot be met.
  const Case cases[] = {
      {"/", std::nullopt, 200, page, std::nullopt},
      {"/index.html", "bytes=0-0", 206, page.substr(0, 1), "bytes 0-0/1000"},
      {"/index.html", "bytes=990-", 206, page.substr(990), "bytes 990-999/1000"},
      {"/index.html", "bytes=-10", 206, page.substr(990), "bytes 990-999/1000"},
      {"/index.html", "bytes=0-99999", 206, page, "bytes 0-999/1000"},
      {"/index.html", "bytes=500-100", 416, "", "bytes */1000"},
      {"/index.html", "bytes=1000-", 416, "", "bytes */1000"},
      {"/index.html", "bytes=-0", 416, "", "bytes */1000"},
      {"/app.js", std::nullopt, 200, "", std::nullopt},
      {"/app.js", "bytes=0-", 416, "", "bytes */0"},
  };
  for (const auto& c : cases) {
    Headers headers;
    if (c.range) headers.emplace_back("Range", *c.range);
    RawResponse answer = http_get(port, c.target, headers);
    std::string shown = std::string(c.target) + " " + c.range.value_or("");
    EXPECT_EQ(answer.status, c.status) << shown;
    EXPECT_EQ(answer.body, c.body) << shown;
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(c.body.size())) << shown;
    // Both sides are optional, so a case without a value demands that the header is absent.
    EXPECT_EQ(answer.header("Content-Range"), c.content_range) << shown;
    if (c.status == 416) {
      EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream") << shown;
      EXPECT_FALSE(answer.header("Accept-Ranges")) << shown;
    } else {
      EXPECT_EQ(answer.header("Accept-Ranges"), "bytes") << shown;
      EXPECT_EQ(answer.header_names().back(), c.content_range ? "Content-Range" : "Accept-Ranges") << shown;
    }
  }
  // These are not a single readable range, unlike the unsatisfiable ones above. They share the
  // status 416, but get a JSON error and no Content-Range.
  for (const char* bad : {"bytes=-", "bytes=0-1,5-6"}) {
    RawResponse answer = http_get(port, "/index.html", {{"Range", bad}});
    EXPECT_EQ(answer.status, 416) << bad;
    EXPECT_EQ(answer.json()["error"], "Invalid byte range") << bad;
    EXPECT_FALSE(answer.header("Content-Range")) << bad;
  }
  // A shipped file that is missing.
  RawResponse missing = http_get(port, "/style.css");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.json()["error"], "Preview is not available yet");

  // A second start of the installed program finds the first and leaves.
  FinishedRun second = run_to_end(installation.options({"--no-window"}));
  // Finding a running instance counts as success, hence status 0 and not a failure.
  EXPECT_EQ(second.status, 0) << second.error_output;

  // A POST needs the running instance's token, which the state hands out.
  std::string token = http_get(port, "/api/state").json()["token"];
  post_json(port, "/api/quit", token);
  EXPECT_EQ(run.wait(), 0);
}

TEST(InstalledMode, LockHeldByAnInstanceThatDoesNotAnswerFailsIntoTheErrorLog) {
  Installation installation;
  // Hold the lock the way a starting or quitting instance does.
  std::string lock = (installation.root.path() / "runtime-dir" / ("Kestrin_" + std::to_string(installation.port) + ".lock")).string();
  // The lock's name contains the port, so it stands only for programs started with this
  // installation's options.
  int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes a lock that is already held fail here instead of hanging the test. The lock
  // lasts until the descriptor is closed, which must come after the run.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  FinishedRun run = run_to_end(installation.options({"--no-window"}));
  ::close(fd);
  EXPECT_EQ(run.status, 1);
  // By this point the workspace is known, so the error output already goes to its log.
  EXPECT_EQ(run.error_output, "");  // it all went to the log
  std::string errors = read_file(installation.data() / "server-errors.log");
  EXPECT_NE(errors.find("Kestrin is already starting or quitting. Please try again shortly."), std::string::npos)
      << errors;
}

TEST(InstalledMode, UnreadableSettingsEndTheLoadWithoutLogs) {
  Installation installation;
  // Replaces the valid settings with a workspace that is a number, not a path.
  installation.root.write("install/kestrin.json", "{\"workspace\": 12}");
  FinishedRun run = run_to_end(installation.options({"--no-window"}));
  EXPECT_EQ(run.status, 1);
  // The logs live in the workspace, which is unknown here, so the message has to appear on the
  // real error output.
  EXPECT_NE(run.error_output.find("kestrin.json"), std::string::npos) << run.error_output;
  EXPECT_FALSE(fs::exists(installation.data()));
}

}  // namespace
}  // namespace kestrin::testing_support
