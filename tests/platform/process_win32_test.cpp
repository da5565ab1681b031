// Child processes on Windows, with child_program standing in for the shell
// scripts of the POSIX tests: arguments through the quoted command line,
// captured streams, the job object that ends a tree at the time limit,
// taskkill for a long-running tree, the environment block and the log file.
// Every child is created with CREATE_NO_WINDOW; Wine shows no console windows
// at all, so that the flag has no visible effect to test here.
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "platform/file_system.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/processes/environment_override.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::platform {
namespace {

using namespace std::chrono_literals;
using testing_support::TemporaryFolder;

const std::string CHILD = KESTRIN_CHILD_PROGRAM;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct Tree {
  long child = 0;
  long grandchild = 0;
};

// The pids that "child_program tree" writes once its grandchild runs.
Tree tree_from(const std::string& pid_file) {
  std::string line = testing_support::wait_for_line_file(pid_file, 20s);
  if (line.empty()) throw std::runtime_error("no pids in " + pid_file);
  size_t space = line.find(' ');
  return {std::stol(line.substr(0, space)), std::stol(line.substr(space + 1))};
}

TEST(WindowsProcess, PassesEveryArgumentUnchanged) {
  const std::vector<std::string> arguments = {
      "plain", "two words", "", "quote \" inside", "trailing backslash\\", "back\\\\slashes\\\" and quote",
      "tab\there", "caf\xc3\xa9 \xe6\xb5\xb7 \xf0\x9f\x8e\xac", "D:\\Footage\\Coast\\", "%PATH%", "a&b|c>d"};
  std::vector<std::string> command = {CHILD, "args"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProcessOutput output = run_process(command, 60s);
  EXPECT_EQ(output.exit_code, 0) << output.error_output;
  EXPECT_EQ(lines_of(output.standard_output), arguments);
}

TEST(WindowsProcess, CapturesEachStreamAndTheExitStatus) {
  ProcessOutput output = run_process({CHILD, "out", "to out", "err", "to err", "exit", "7"}, 60s);
  EXPECT_FALSE(output.timed_out);
  EXPECT_EQ(output.exit_code, 7);
  EXPECT_EQ(output.standard_output, "to out");
  EXPECT_EQ(output.error_output, "to err");
}

TEST(WindowsProcess, CapturesLargeOutputInFull) {
  ProcessOutput output = run_process({CHILD, "bulk", "3000000"}, 60s);
  EXPECT_EQ(output.exit_code, 0);
  EXPECT_EQ(output.standard_output, std::string(3000000, 'x'));
  EXPECT_EQ(output.error_output, std::string(3000000, 'x'));
}

TEST(WindowsProcess, TimeLimitEndsTheChildAndItsChildren) {
  TemporaryFolder folder;
  std::string pid_file = folder.text() + "\\grandchild.pid";
  ProcessOutput output = run_process({CHILD, "tree", pid_file}, 3s);
  EXPECT_TRUE(output.timed_out);
  // The grandchild was in the job too.
  Tree tree = tree_from(pid_file);
  EXPECT_TRUE(testing_support::wait_until_dead(tree.child, 20s));
  EXPECT_TRUE(testing_support::wait_until_dead(tree.grandchild, 20s));
}

TEST(WindowsProcess, FindsProgramsOnThePathWithTheirExeSuffix) {
  auto taskkill = find_program("taskkill");
  ASSERT_TRUE(taskkill.has_value());
  EXPECT_NE(taskkill->find("taskkill.exe"), std::string::npos) << *taskkill;
  EXPECT_FALSE(find_program("no-such-program-here").has_value());
  EXPECT_EQ(find_program("D:\\tools\\x.exe"), "D:\\tools\\x.exe");
}

TEST(WindowsProcess, ProgramsThatCannotStartFailWithTheSystemsText) {
  TemporaryFolder folder;
  EXPECT_THROW(run_process({folder.text() + "\\missing.exe"}, 10s), FileMissing);
  EXPECT_THROW(start_detached({folder.text() + "\\missing.exe"}), FileMissing);
  std::string not_a_program = path_text_of(folder.write("text.exe", "this is no program"));
  EXPECT_THROW(run_process({not_a_program}, 10s), IoFailure);
}

TEST(WindowsProcess, DetachedProgramRunsWithItsArgumentsAndOutlivesTheCall) {
  TemporaryFolder folder;
  std::string pid_file = folder.text() + "\\detached.pid";
  std::string record = folder.text() + "\\arguments.txt";
  {
    testing_support::EnvironmentOverride recording({{"KESTRIN_CHILD_RECORD", record}});
    start_detached({CHILD, "pid", pid_file, "env", "two words", "wait"});
  }
  long pid = std::stol(testing_support::wait_for_line_file(pid_file, 20s));
  EXPECT_EQ(testing_support::wait_for_line_file(record, 20s), "pid\n" + pid_file + "\nenv\ntwo words\nwait\n\n");
  // It runs on until taskkill ends it.
  EXPECT_TRUE(testing_support::process_alive(pid));
  run_process({find_program("taskkill").value(), "/PID", std::to_string(pid), "/F"}, 60s);
  EXPECT_TRUE(testing_support::wait_until_dead(pid, 20s));
}

TEST(WindowsProcess, LongRunningChildGetsTheChangedEnvironmentAndAppendsBothStreamsToTheLog) {
  TemporaryFolder folder;
  std::string log = path_text_of(folder.write("server.log", "before\n"));
  LongRunningLaunch launch;
  launch.arguments = {CHILD, "env", "KESTRIN_TEST_ADDED", "env", "Path", "err", "on error output\n"};
  launch.environment = {{"KESTRIN_TEST_ADDED", "added \xc3\xa9"}, {"PATH", "C:\\replaced"}};
  launch.log_file = log;
  auto child = start_long_running(launch);
  EXPECT_EQ(child->wait(), 0);
  // Windows names are matched without regard to case: PATH replaced Path.
  std::string written = testing_support::read_file(filesystem_path(log));
  std::erase(written, '\r');  // the C runtime's text mode ends lines with CR LF
  EXPECT_EQ(written, "before\nadded \xc3\xa9\nC:\\replaced\non error output\n");
}

TEST(WindowsProcess, KillTreeEndsTheLongRunningChildAndEverythingItStarted) {
  TemporaryFolder folder;
  std::string pid_file = folder.text() + "\\grandchild.pid";
  LongRunningLaunch launch;
  launch.arguments = {CHILD, "tree", pid_file};
  launch.log_file = folder.text() + "\\child.log";
  auto child = start_long_running(launch);
  Tree tree = tree_from(pid_file);
  EXPECT_EQ(tree.child, child->pid());
  EXPECT_TRUE(child->running());
  EXPECT_TRUE(testing_support::process_alive(tree.grandchild));
  // taskkill /PID <pid> /T /F; Wine 8's taskkill knows no /T, and the
  // platform ends the tree itself then.
  child->kill_tree();
  EXPECT_FALSE(child->running());
  EXPECT_TRUE(testing_support::wait_until_dead(tree.grandchild, 20s));
  child->kill_tree();  // once ended, nothing more to do
}

TEST(WindowsProcess, LongRunningChildThatEndsByItselfReportsItsStatus) {
  TemporaryFolder folder;
  LongRunningLaunch launch;
  launch.arguments = {CHILD, "exit", "5"};
  launch.log_file = folder.text() + "\\child.log";
  auto child = start_long_running(launch);
  EXPECT_EQ(child->wait(), 5);
  EXPECT_FALSE(child->running());
}

TEST(WindowsProcess, LongRunningStartFailures) {
  TemporaryFolder folder;
  LongRunningLaunch launch;
  launch.arguments = {folder.text() + "\\missing.exe"};
  launch.log_file = folder.text() + "\\child.log";
  EXPECT_THROW(start_long_running(launch), FileMissing);
  launch.arguments = {CHILD, "exit", "0"};
  launch.log_file = folder.text() + "\\no folder\\child.log";
  EXPECT_THROW(start_long_running(launch), FileMissing);
  launch.log_file = folder.text() + "\\child.log";
  launch.environment = {{"A=B", "x"}};
  EXPECT_THROW(start_long_running(launch), InvalidInput);
}

}  // namespace
}  // namespace kestrin::platform
