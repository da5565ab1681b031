#include "support/lib/program_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kestrin::testing_support {

ProgramRun::ProgramRun(const LaunchOptions& options) {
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
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string out = (outputs_.path() / "stdout").string(), err = (outputs_.path() / "stderr").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
  int error = posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
}

ProgramRun::~ProgramRun() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
}

bool ProgramRun::running() {
  if (status_) return false;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
  }
  return true;
}

std::optional<int> ProgramRun::wait(std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

void ProgramRun::send_signal(int signal) {
  if (running()) ::kill(pid_, signal);
}

std::string ProgramRun::standard_output() const { return read_file(outputs_.path() / "stdout"); }
std::string ProgramRun::error_output() const { return read_file(outputs_.path() / "stderr"); }

bool ProgramRun::wait_for_output(const std::string& text, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (standard_output().find(text) != std::string::npos) return true;
    if (!running() || std::chrono::steady_clock::now() > until) return standard_output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FinishedRun run_to_end(const LaunchOptions& options, std::chrono::milliseconds limit) {
  ProgramRun run(options);
  auto status = run.wait(limit);
  if (!status) throw std::runtime_error("the program did not end in time");
  return {*status, run.standard_output(), run.error_output()};
}

}  // namespace kestrin::testing_support
