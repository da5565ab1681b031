#pragma once
// Child processes. Programs are always started directly with their arguments
// one by one, never through a shell, and never with a console window.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrin::platform {

struct ProcessOutput {
  // The exit status. On POSIX a child ended by a signal gives minus the signal.
  // Meaningless when timed_out is set.
  int exit_code = 0;
  std::string standard_output;  // bytes, as written
  std::string error_output;     // bytes, as written
  bool timed_out = false;       // the time limit was reached and the tree was killed
};

// Runs arguments[0] (a path, or a bare name looked up on PATH) with the other
// elements as its arguments, standard input empty, both outputs captured in
// full however much is written, and waits at most time_limit. The child runs
// in a process group (a job object on Windows) of its own; at the limit, and
// also when the child ends first, everything left in it is killed, and the
// child is collected. Only a process that left the group on purpose survives.
// Fails with FileMissing when the program does not exist and IoFailure when it
// cannot be started, both carrying the operating system's text.
ProcessOutput run_process(const std::vector<std::string>& arguments, std::chrono::milliseconds time_limit);

// The full path of a program named without a folder, looked up on PATH as
// the shell would; nothing when no such program is there. A name with a
// folder in it is returned as it stands.
std::optional<std::string> find_program(const std::string& program);

// Starts a program that is never waited for and outlives this process if need
// be (a browser window). Its standard streams are the null device. Fails like
// run_process when the program cannot be started.
void start_detached(const std::vector<std::string>& arguments);

struct LongRunningLaunch {
  std::vector<std::string> arguments;  // program first, as for run_process
  // Variables added to, or replacing those of, this program's own environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // Both output streams are appended to this file, as raw bytes; it is created
  // when missing. The file is closed here once the child has it.
  std::string log_file;
};

// A child that runs in its own process group (a job of its own on Windows)
// until it ends or is killed. Every member may be called from any thread.
class RunningProcess {
 public:
  // Neither kills nor waits: the child goes on running, and is reaped in the
  // background when it ends so that it never lingers as a zombie.
  virtual ~RunningProcess() = default;

  virtual long pid() const = 0;
  virtual bool running() = 0;
  // Ends the child and every process it started, forced, and waits for the
  // child to end. Does nothing once the child has ended and been collected.
  virtual void kill_tree() = 0;
  // Waits for the child to end and gives its exit status (as in ProcessOutput).
  virtual int wait() = 0;
};

// This process's id, as RunningProcess::pid gives it for a child.
long current_process_id();

// Fails like run_process; IoFailure also when the log file cannot be opened.
std::unique_ptr<RunningProcess> start_long_running(const LongRunningLaunch& launch);

}  // namespace kestrin::platform
