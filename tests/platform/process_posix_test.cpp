/*
 * Runs real shell scripts and system programs through the three ways of starting a process: run to
 * the end with captured output, start detached, and start long-running with a log. Scripts report
 * what they saw through their output or through files in the test's folder, often as process ids.
 * The tests then use those ids to check that children are collected and that whole process trees
 * are gone. Exit codes follow one rule throughout: a normal end gives the status, an end by signal
 * gives the negated signal number.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "support/lib/eventually.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::platform {
namespace {

using namespace std::chrono_literals;
using testing_support::process_alive;
using testing_support::read_file;
using testing_support::TemporaryFolder;
using testing_support::wait_for_line_file;
using testing_support::wait_until_dead;
using testing_support::write_script;

// Each test gets a fresh folder for its scripts, pid files and logs, so names such as "server.sh"
// can be used again from test to test.
class ProcessTest : public ::testing::Test {
 protected:
  std::string script(const std::string& name, const std::string& body) {
    return write_script(folder.path() / name, body).string();
  }
  std::string path(const std::string& name) const { return (folder.path() / name).string(); }

  TemporaryFolder folder;
};

// Whether the pid is a child of ours that nobody has collected yet.
bool uncollected_child(long pid) {
  int status = 0;
  // With WNOHANG, waitpid gives 0 for a child still running, its pid for one that has ended, and
  // -1 with ECHILD when it is no child of ours. The call collects an ended child itself, so a
  // second question about the same pid would answer false.
  return ::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) != -1 || errno != ECHILD;
}

// ---- run_process ----

TEST_F(ProcessTest, PassesEveryArgumentUnchangedWithoutAShell) {
  std::vector<std::string> arguments = {
      "plain", "with space", "", "double\"quote", "single'quote", "$HOME", "*", "a;b|c&&d", "back\\slash\\",
      "trailing\\\"", "tab\there", "new\nline", "\xc3\xbcnic\xc3\xb8" "de"};
  // The brackets make the borders visible: an empty argument prints as [], and one split at its
  // space would print as two pairs.
  std::string echo = script("echo.sh", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
  std::vector<std::string> command = {echo};
  command.insert(command.end(), arguments.begin(), arguments.end());

  ProcessOutput output = run_process(command, 20s);

  std::string expected;
  for (const auto& argument : arguments) expected += "[" + argument + "]";
  EXPECT_EQ(output.standard_output, expected);
  EXPECT_EQ(output.exit_code, 0);
  EXPECT_FALSE(output.timed_out);
}

TEST_F(ProcessTest, CapturesEachStreamAndTheExitStatus) {
  struct Case {
    std::string body;
    std::string out;
    std::string err;
    int exit_code;
  };
  // The second case has a zero byte in its output, so its expected text needs the explicit length
  // of 3. In the third the shell kills itself with signal 9, which must be reported as -9 with the
  // earlier output kept.
  const Case cases[] = {
      {"echo out; echo err >&2", "out\n", "err\n", 0},
      {"printf 'a\\000b'; exit 3", std::string("a\0b", 3), "", 3},
      {"echo before; kill -9 $$", "before\n", "", -SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ProcessOutput output = run_process({script("case.sh", c.body)}, 20s);
    EXPECT_EQ(output.standard_output, c.out);
    EXPECT_EQ(output.error_output, c.err);
    EXPECT_EQ(output.exit_code, c.exit_code);
    EXPECT_FALSE(output.timed_out);
  }
}

TEST_F(ProcessTest, CapturesLargeInterleavedOutputOfBothStreamsInFull) {
  // 64 rounds of 64 KiB to each stream: far beyond a pipe's buffer, so a
  // reader that waits on one stream only would deadlock.
  std::string chatter = script("chatter.sh",
                               "i=0; while [ $i -lt 64 ]; do\n"
                               "  head -c 65536 /dev/zero | tr '\\000' o\n"
                               "  head -c 65536 /dev/zero | tr '\\000' e >&2\n"
                               "  i=$((i+1))\n"
                               "done");
  // Each stream carries 64 * 65536 = 4194304 bytes, and the comparison below covers them all, so
  // lost or mixed-up blocks are noticed.
  ProcessOutput output = run_process({chatter}, 120s);
  ASSERT_FALSE(output.timed_out);
  EXPECT_EQ(output.standard_output, std::string(64 * 65536, 'o'));
  EXPECT_EQ(output.error_output, std::string(64 * 65536, 'e'));
}

TEST_F(ProcessTest, TimeOutKillsTheChildAndItsChildren) {
  // The shell starts a sleep in the background, notes both process ids and then waits, so parent
  // and grandchild are both alive when the time limit strikes.
  std::string hang = script("hang.sh", "sleep 60 & echo $! > '" + path("grandchild") + "'\necho $$ > '" +
                                           path("child") + "'\nwait");
  // The limit must leave the script time to write both pid files, because they are read
  // afterwards.
  ProcessOutput output = run_process({hang}, 500ms);

  EXPECT_TRUE(output.timed_out);
  long child = std::stol(read_file(path("child")));
  // The grandchild was started by the shell and is no child of this process, so waitpid cannot
  // tell its fate; its end is waited for by pid instead.
  long grandchild = std::stol(read_file(path("grandchild")));
  EXPECT_FALSE(uncollected_child(child));
  EXPECT_TRUE(wait_until_dead(grandchild)) << "the grandchild survived";
}

TEST_F(ProcessTest, EndsWhenTheChildEndsEvenIfItsChildrenHoldTheOutput) {
  // The background sleep inherits the output pipe; waiting for the pipe to
  // close would wait out the whole time limit.
  std::string leave = script("leave.sh", "sleep 60 &\necho $!");
  ProcessOutput output = run_process({leave}, 30s);

  ASSERT_FALSE(output.timed_out);
  EXPECT_EQ(output.exit_code, 0);
  // The output is the pid of the background sleep. It must be gone although the shell itself ended
  // normally and no time limit was reached.
  EXPECT_TRUE(wait_until_dead(std::stol(output.standard_output))) << "a process of the tree was left running";
}

TEST_F(ProcessTest, CollectsTheChildAndGivesItAnEmptyInput) {
  // With an empty input cat ends at once and prints nothing, which leaves the pid as the whole
  // output. An input that stayed open would hold the script until the time limit.
  ProcessOutput output = run_process({script("self.sh", "cat; echo $$")}, 20s);
  ASSERT_FALSE(output.timed_out);
  long child = std::stol(output.standard_output);
  EXPECT_FALSE(uncollected_child(child)) << "the child was left as a zombie";
}

TEST_F(ProcessTest, ChildRunsInItsOwnGroupWithDefaultSignalsAndNoStrayDescriptors) {
  // The parent's ignored SIGPIPE and a descriptor opened without O_CLOEXEC
  // must not reach the child.
  struct sigaction ignore {};
  // Signal handling belongs to the whole process, so the former setting is kept here and put back
  // after the run.
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);

  // Field 5 of /proc/PID/stat is the process group. Cutting at spaces works because the script's
  // name, which stands in field 2, has none.
  std::string inspect = script("inspect.sh",
                               "echo \"$$ $(cut -d' ' -f5 /proc/$$/stat)\"\n"
                               "grep SigIgn /proc/$$/status\n"
                               "if [ -e /proc/$$/fd/" + std::to_string(stray) + " ]; then echo leaked; fi");
  ProcessOutput output = run_process({inspect}, 20s);
  ::close(stray);
  ::sigaction(SIGPIPE, &previous, nullptr);

  ASSERT_EQ(output.exit_code, 0) << output.error_output;
  std::istringstream lines(output.standard_output);
  long pid = 0;
  long group = 0;
  lines >> pid >> group;
  EXPECT_EQ(pid, group) << "not the leader of its own process group";
  // Signals 1 to 31; the C library keeps two of its own real-time signals aside.
  std::string ignored;
  // The line reads "SigIgn:" and then a hex mask; the first read takes the label and the second
  // overwrites it with the mask.
  lines >> ignored >> ignored;
  // Signal n is bit n-1, so an inherited ignored SIGPIPE (13) would show as 0x1000 and make the
  // result nonzero.
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & 0x7fffffffULL, 0U) << output.standard_output;
  EXPECT_EQ(output.standard_output.find("leaked"), std::string::npos);
}

TEST_F(ProcessTest, FindsBareProgramNamesOnThePath) {
  ProcessOutput output = run_process({"printf", "%s-%s", "a b", "c"}, 20s);
  EXPECT_EQ(output.standard_output, "a b-c");

  std::optional<std::string> shell = find_program("sh");
  ASSERT_TRUE(shell);
  // A bare name comes back as an absolute path, which can then be run directly.
  EXPECT_EQ(shell->front(), '/');
  EXPECT_EQ(run_process({*shell, "-c", "echo found"}, 20s).standard_output, "found\n");
  EXPECT_EQ(find_program("no-such-program-anywhere"), std::nullopt);
  EXPECT_EQ(find_program("./relative/tool"), "./relative/tool");  // a folder in the name is taken as it stands
}

TEST_F(ProcessTest, ProgramsThatCannotStartFailWithTheSystemsText) {
  std::string not_executable = folder.write("plain.txt", "echo hi\n").string();
  std::string a_folder = folder.make_folder("folder").string();
  struct Case {
    std::string program;
    bool missing;
    std::string text;
  };
  // The last two exist but cannot be executed, a folder included, so they must not be reported as
  // missing.
  const Case cases[] = {
      {path("absent"), true, "No such file or directory"},
      {"kestrin-no-such-program", true, "No such file or directory"},
      {not_executable, false, "Permission denied"},
      {a_folder, false, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    try {
      run_process({c.program}, 20s);
      // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would leave
      // the test.
      ADD_FAILURE() << "started";
    } catch (const FileMissing& error) {
      EXPECT_TRUE(c.missing);
      EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
    } catch (const IoFailure& error) {
      EXPECT_FALSE(c.missing);
      EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
    }
  }
}

// ---- start_detached ----

TEST_F(ProcessTest, DetachedProgramRunsWithItsArgumentsAndIsNoChildOfOurs) {
  std::string report = path("report");
  // The script writes its argument, its own pid and its parent's pid on one line, split by "|" so
  // that the spaces and quotes in the argument survive the reading below.
  std::string detached = script("detached.sh", "printf '%s|%s|%s\\n' \"$1\" \"$$\" \"$PPID\" > '" + report + "'");
  start_detached({detached, "with \"quotes\" and spaces"});

  // The start hands back no output or status to look at, so this file is the only sign that the
  // program ran.
  std::string line = wait_for_line_file(report);
  ASSERT_FALSE(line.empty()) << "the detached program did not run";
  std::istringstream fields(line);
  std::string argument, pid, parent;
  std::getline(fields, argument, '|');
  std::getline(fields, pid, '|');
  std::getline(fields, parent, '\n');
  EXPECT_EQ(argument, "with \"quotes\" and spaces");
  // A parent other than this process shows that the program was handed over and need not be
  // collected here.
  EXPECT_NE(std::stol(parent), static_cast<long>(::getpid()));
  EXPECT_FALSE(uncollected_child(std::stol(pid)));
}

TEST_F(ProcessTest, DetachedStartOfAMissingProgramFails) {
  EXPECT_THROW(start_detached({path("absent")}), FileMissing);
  EXPECT_THROW(start_detached({"kestrin-no-such-program"}), FileMissing);
  std::string not_executable = folder.write("plain.txt", "echo hi\n").string();
  try {
    start_detached({not_executable});
    ADD_FAILURE() << "started";
  } catch (const FileMissing& error) {
    ADD_FAILURE() << "reported as missing: " << error.what();
  } catch (const IoFailure& error) {
    EXPECT_NE(std::string(error.what()).find("Permission denied"), std::string::npos) << error.what();
  }
}

// ---- start_long_running ----

TEST_F(ProcessTest, LongRunningChildGetsTheChangedEnvironmentAndAppendsBothStreamsToTheLog) {
  ::setenv("KESTRIN_TEST_KEPT", "kept", 1);
  ::setenv("KESTRIN_TEST_REPLACED", "old", 1);
  // The log already has a line, which must still be there at the end: the child appends and does
  // not empty the file.
  std::string log = folder.write("server.log", "earlier\n").string();
  // The grep counts how often the replaced variable occurs in the environment; a new value added
  // beside the old one would give 2 instead of 1. The last printf writes bytes that are not UTF-8,
  // which must reach the log unchanged.
  std::string server = script("server.sh",
                              "echo \"kept=$KESTRIN_TEST_KEPT replaced=$KESTRIN_TEST_REPLACED "
                              "added=$KESTRIN_TEST_ADDED\"\n"
                              "env | grep -c '^KESTRIN_TEST_REPLACED='\n"
                              "echo to-stderr >&2\n"
                              "printf '\\377\\376\\n'");
  auto process = start_long_running(
      {{server}, {{"KESTRIN_TEST_REPLACED", "new"}, {"KESTRIN_TEST_ADDED", "a b=c"}}, log});
  EXPECT_EQ(process->wait(), 0);
  ::unsetenv("KESTRIN_TEST_KEPT");
  ::unsetenv("KESTRIN_TEST_REPLACED");

  // The error line stands after the standard output written before it, so both streams have to
  // land in the log in the order of writing.
  EXPECT_EQ(read_file(log), "earlier\nkept=kept replaced=new added=a b=c\n1\nto-stderr\n\xff\xfe\n");
  EXPECT_FALSE(process->running());
}

TEST_F(ProcessTest, KillTreeEndsTheLongRunningChildAndEverythingItStarted) {
  std::string grandchild_file = path("grandchild");
  std::string server = script("server.sh", "sleep 60 & echo $! > '" + grandchild_file + "'\nwait");
  auto process = start_long_running({{server}, {}, path("server.log")});
  // Killing has to wait until the grandchild is known to exist; otherwise there would be no pid to
  // check.
  std::string grandchild = wait_for_line_file(grandchild_file);
  ASSERT_FALSE(grandchild.empty());

  EXPECT_TRUE(process->running());
  EXPECT_EQ(::getpgid(static_cast<pid_t>(process->pid())), process->pid()) << "not in a process group of its own";
  process->kill_tree();

  EXPECT_FALSE(process->running());
  // The status can still be asked for after the kill, and it is that of the signal, -9.
  EXPECT_EQ(process->wait(), -SIGKILL);
  EXPECT_TRUE(wait_until_dead(std::stol(grandchild))) << "the grandchild survived";
  EXPECT_FALSE(uncollected_child(process->pid()));
  process->kill_tree();  // a second time, after the end, does nothing
}

TEST_F(ProcessTest, LongRunningChildThatEndsByItselfReportsItsStatus) {
  auto process = start_long_running({{script("quick.sh", "exit 7")}, {}, path("server.log")});
  EXPECT_EQ(process->wait(), 7);
  EXPECT_FALSE(process->running());
  // Killing after a normal end must not replace the status already reported, so 7 is expected
  // again.
  process->kill_tree();
  EXPECT_EQ(process->wait(), 7);
}

TEST_F(ProcessTest, DroppedHandleLeavesTheChildRunningAndCollectsItLater) {
  std::string stop = path("stop");
  // The script loops until the stop file appears, so the test decides when the child ends.
  std::string server = script("server.sh", "while [ ! -e '" + stop + "' ]; do sleep 0.05; done");
  long pid = 0;
  {
    auto process = start_long_running({{server}, {}, path("server.log")});
    // The pid is copied out because the handle is gone after this block.
    pid = process->pid();
  }
  EXPECT_TRUE(process_alive(pid));
  // This file ends the script's loop. The check that follows looks at /proc, where a zombie still
  // has its entry; uncollected_child would collect the child itself and hide one that was left
  // behind.
  folder.write("stop");
  // Collected means gone from the process table, not left as a zombie.
  EXPECT_TRUE(testing_support::eventually([pid] { return ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0; }))
      << "the child was left as a zombie";
}

TEST_F(ProcessTest, LongRunningStartFailures) {
  EXPECT_THROW(start_long_running({{path("absent")}, {}, path("server.log")}), FileMissing);
  // The program exists here; it is the log's folder that is missing, and that is FileMissing as
  // well.
  EXPECT_THROW(start_long_running({{script("ok.sh", "true")}, {}, path("no/such/folder/server.log")}), FileMissing);
  // Environment entries are stored as name=value and split at the first "=", so "BAD=NAME" with
  // "x" would reach the child as BAD with the value "NAME=x". Such a name is refused.
  EXPECT_THROW(start_long_running({{script("ok.sh", "true")}, {{"BAD=NAME", "x"}}, path("server.log")}),
               InvalidInput);
}

}  // namespace
}  // namespace kestrin::platform
