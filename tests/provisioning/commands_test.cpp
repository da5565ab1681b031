// The two stand-alone commands: run as programs where their output is what
// the user sees, and in-process where the sources must be a test server's.
#include "provisioning/commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "archive_fixture.hpp"
#include "core/hash.hpp"
#include "line_recorder.hpp"
#include "platform/file_system.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/http/test_http_server.hpp"
#include "support/lib/processes/program_run.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::provisioning {
namespace {
namespace fs = std::filesystem;
using namespace testing_support;
using namespace std::chrono_literals;

// Checks the two commands by exit status, printed output and error text. run_command starts a
// built binary with KESTRIN_WORKSPACE set last, so it wins over an entry of that name in the
// caller's environment, and turns CR LF into LF in both streams so that one expected text fits
// each system. The case of failing installers calls setup_runtime_command directly, because there
// it can hand over a RuntimeInstall whose sources point at a TestHttpServer. Cases that need a
// workspace make their own temporary one, so none finds what another installed.
FinishedRun run_command(const std::string& binary, const std::string& workspace,
                        std::vector<std::string> arguments = {},
                        std::map<std::string, std::optional<std::string>> environment = {}) {
  LaunchOptions options;
  options.binary = binary;
  options.arguments = std::move(arguments);
  options.environment = std::move(environment);
  options.environment["KESTRIN_WORKSPACE"] = workspace;
  FinishedRun run = run_to_end(options);
  // Lines as a console shows them: Windows' text streams end them with CR LF.
  for (std::string* text : {&run.standard_output, &run.error_output})
    *text = std::regex_replace(*text, std::regex("\r\n"), "\n");
  return run;
}

TEST(FreeSpaceLine, GibibytesWithOneDecimal) {
  // 53687091200 is 50 times 2^30, so the unit is 1024-based; counted in 1000s it would show 53.7.
  EXPECT_EQ(free_space_line(53687091200), "Free workspace space: 50.0 GiB");
  EXPECT_EQ(free_space_line(0), "Free workspace space: 0.0 GiB");
  EXPECT_EQ(free_space_line(1610612736), "Free workspace space: 1.5 GiB");
  // One byte short of a GiB rounds up to 1.0; cutting the digits off would give 0.9.
  EXPECT_EQ(free_space_line(1073741823), "Free workspace space: 1.0 GiB");
}

TEST(SetupRuntimeCommand, WithBothRuntimesInstalledPrintsOnlyTheFreeSpace) {
  TemporaryFolder workspace;
  // The marker files alone count as an installation: one byte in each is enough, and the command
  // then needs no network.
  workspace.write("runtime/ollama/" + this_system_sources().ollama.marker, "x");
  workspace.write("runtime/ffmpeg/" + this_system_sources().ffmpeg.marker, "x");
  FinishedRun run = run_command(KESTRIN_SETUP_RUNTIME_COMMAND, workspace.text());
  EXPECT_EQ(run.status, 0) << run.error_output;
  // regex_match has to cover the whole output, so one extra line, such as "Ollama ready", fails
  // the test. The number itself depends on the disk.
  EXPECT_TRUE(std::regex_match(run.standard_output, std::regex("Free workspace space: [0-9]+\\.[0-9] GiB\n")))
      << run.standard_output;
  EXPECT_EQ(run.error_output, "");
}

TEST(SetupRuntimeCommand, WaitsForBothInstallersAndReportsFfmpegsFailureFirst) {
  TemporaryFolder workspace;
  TemporaryFolder fixtures_folder;
  TestHttpServer server;
  fixtures::LineRecorder lines;
  RuntimeInstall install;
  install.runtime = (workspace.path() / "runtime").string();
  install.print = lines.writer();
  // In order: the archive's address, its fixed digest, the address of its checksum file, the name
  // it is kept under and its marker. No answer is set up for the .sha256 address, so that request
  // gets the 404 expected below.
  install.sources.ffmpeg = {server.url("/ffmpeg.zip"), "", server.url("/ffmpeg.zip.sha256"), "ffmpeg-essentials.zip",
                            this_system_sources().ffmpeg.marker};
  // Keeps FFmpeg on the download path. If it were taken from the system, no request would be made
  // and nothing would fail.
  install.sources.ffmpeg_from_system = false;
  // The model server's archive as this system's release has it (ZIP on Windows).
  const std::string ollama_archive = this_system_sources().ollama.archive_name;
  const bool zip = ollama_archive.ends_with(".zip");
  install.sources.ollama = {server.url("/ollama.archive"), "", "", ollama_archive,
                            this_system_sources().ollama.marker};
  fixtures::write_archive(fixtures_folder.path() / "o", zip ? fixtures::ArchiveKind::zip : fixtures::ArchiveKind::tar_zst,
                          {fixtures::file(install.sources.ollama.marker, "server", 0755)});
  std::string bytes = read_file(fixtures_folder.path() / "o");
  // The digest is taken from the very bytes served below, so the first run passes the check.
  install.sources.ollama.sha256 = sha256_hex(bytes);
  // FFmpeg fails at once; the model server takes a while and must be waited for.
  server.serve("/ollama.archive", text(bytes).paced(100ms, bytes.size() / 8 + 1));

  ::testing::internal::CaptureStderr();
  // The paced archive arrives in at most eight pieces 100 ms apart: 1000 bytes, for example, would
  // go as seven pieces of 126 and one of 118. FFmpeg's 404 is long past by then, so a command that
  // returned at the first failure would leave the model server unfinished.
  int status = setup_runtime_command(workspace.text(), install);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_EQ(errors, "The checksum file " + server.url("/ffmpeg.zip.sha256") +
                        " could not be fetched: the server answered with status 404.\n");
  // One installer's failure must not undo or cut short the other's work.
  EXPECT_TRUE(fs::exists(workspace.path() / "runtime/ollama" / install.sources.ollama.marker));
  EXPECT_EQ(lines.lines().back(), "Ollama ready");
  EXPECT_EQ(lines.lines().front().rfind("Free workspace space: ", 0), 0u);

  // Both failing: FFmpeg's message comes first.
  fs::remove_all(workspace.path() / "runtime");
  // With the runtime folder gone both installers start afresh, and this digest cannot match the
  // archive that is served, so the model server now fails as well.
  install.sources.ollama.sha256 = sha256_hex("another archive");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(setup_runtime_command(workspace.text(), install), 1);
  errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors, "The checksum file " + server.url("/ffmpeg.zip.sha256") +
                        " could not be fetched: the server answered with status 404.\nChecksum mismatch for " +
                        platform::path_text_of(workspace.path() / "runtime" / "downloads" / ollama_archive) + "\n");
}

TEST(PrepareModelsCommand, PullsBothModelsFromTheServerThatAnswers) {
  TemporaryFolder workspace;
  ModelStandInProcess model(KESTRIN_MODEL_STAND_IN, {"--models", "", "--pull-delay-ms", "0"});
  FinishedRun run = run_command(KESTRIN_PREPARE_MODELS_COMMAND, workspace.text(), {},
                                {{"KESTRIN_MODEL_PORT", std::to_string(model.port())}});
  EXPECT_EQ(run.status, 0) << run.error_output;
  // The stand-in reports each layer in quarters of a total that need not
  // divide by four, so a quarter may show as one percent less.
  std::string expected;
  for (const char* model : {"gemma3:4b", "embeddinggemma"})
    for (const char* line : {"pulling manifest", "0%", "2[45]%", "50%", "7[45]%", "100%", "verifying sha256 digest",
                             "writing manifest", "success"})
      expected += std::string(model) + ": " + line + "\n";
  EXPECT_TRUE(std::regex_match(run.standard_output, std::regex(expected))) << run.standard_output;

  // The same process is switched over to failing, so its port stays valid for the second run. The
  // text in pull_error must reach the user unchanged, followed by one newline.
  model.control(Json{{"fail", "pull-error"}, {"pull_error", "registry unreachable"}});
  run = run_command(KESTRIN_PREPARE_MODELS_COMMAND, workspace.text(), {},
                    {{"KESTRIN_MODEL_PORT", std::to_string(model.port())}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.error_output, "registry unreachable\n");
}

TEST(Commands, HelpAndUnknownArguments) {
  TemporaryFolder workspace;
  for (const char* binary : {KESTRIN_SETUP_RUNTIME_COMMAND, KESTRIN_PREPARE_MODELS_COMMAND}) {
    FinishedRun help = run_command(binary, workspace.text(), {"--help"});
    EXPECT_EQ(help.status, 0) << binary;
    EXPECT_EQ(help.standard_output.rfind("usage: kestrin-", 0), 0u) << binary;
    FinishedRun wrong = run_command(binary, workspace.text(), {"--now"});
    // Status 2 sets a wrong command line apart from 1, which the other cases get for work that
    // failed.
    EXPECT_EQ(wrong.status, 2) << binary;
    EXPECT_NE(wrong.error_output.find("unrecognised argument: --now"), std::string::npos) << binary;
    // The refusal goes to the error output alone and comes before any work; otherwise the setup
    // command's free space line would show up here.
    EXPECT_EQ(wrong.standard_output, "") << binary;
  }
}

}  // namespace
}  // namespace kestrin::provisioning
