/*
 * Starts a program with posix_spawn, its environment merged from the test's own and the requested
 * changes, and its output sent to two files. running() is where the child's end is noticed: it
 * polls without blocking and stores the exit status once. Signals and the destructor go through it
 * first, so they do not act on a process already reaped.
 */
#include "support/lib/processes/program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

extern char** environ;

namespace kestrin::testing_support {

struct ProgramRun::Process {
  pid_t pid = -1;
};

ProgramRun::ProgramRun(const LaunchOptions& options) {
  // Keyed by name so that a change replaces the inherited entry: A=1 with a change to 2 reaches
  // the child as A=2 alone.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) variables[name] = *value;
    else variables.erase(name);
  }
  std::vector<std::string> env_text;
  for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only after env_text is complete, since its growth could move the strings;
  // argv below follows the same rule.
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> args{options.binary};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  if (options.open_file_limit) {
    // The shell sets the limit and then becomes the program (same process).
    args.insert(args.begin(), {"/bin/sh", "-c", "ulimit -n " + std::to_string(*options.open_file_limit) +
                                                    " && exec \"$0\" \"$@\""});
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Reads from standard input meet end of file at once instead of waiting on the test's terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  process_ = std::make_unique<Process>();
  std::string out = (outputs_.path() / "stdout").string(), err = (outputs_.path() / "stderr").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
  // posix_spawn returns the error number itself, which is why errno is not consulted.
  int error = posix_spawn(&process_->pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
}

ProgramRun::~ProgramRun() {
  if (running()) {
    ::kill(process_->pid, SIGKILL);
    wait(std::chrono::seconds(10));
  }
}

bool ProgramRun::running() {
  // A reaped pid can be given to another process, so waitpid is not called again once the status
  // is known.
  if (status_) return false;
  int status = 0;
  pid_t done = ::waitpid(process_->pid, &status, WNOHANG);
  if (done == process_->pid) {
    // An exit with 3 is stored as 3, an end by SIGKILL as -9.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
  }
  return true;
}

long ProgramRun::pid() const { return process_->pid; }

void ProgramRun::send_signal(int signal) {
  if (running()) ::kill(process_->pid, signal);
}

void ProgramRun::terminate() { send_signal(SIGTERM); }

}  // namespace kestrin::testing_support
