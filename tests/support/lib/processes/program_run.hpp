#pragma once
// One run of a program for tests, with its own output files.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/lib/files/temp_folder.hpp"

namespace kestrin::testing_support {

struct LaunchOptions {
  std::vector<std::string> arguments;
  // Environment changes on top of the test's own: a value sets the variable,
  // nullopt removes it.
  std::map<std::string, std::optional<std::string>> environment;
  std::string binary = KESTRIN_BINARY;
  std::string working_folder;  // empty: the test's own
  // The child's limit of open files (soft and hard), as a service started
  // by a stingy system gets it; nullopt: the test's own. POSIX only.
  std::optional<int> open_file_limit;
};

// One run of the program. The destructor kills it if it still runs.
class ProgramRun {
 public:
  explicit ProgramRun(const LaunchOptions& options);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Waits for the process to end and returns its exit status (-signal when a
  // signal ended it); nullopt when it still runs after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  bool running();
  long pid() const;
  // Sends the POSIX signal. Windows has none: every signal ends the process
  // at once there, with exit status 1.
  void send_signal(int signal);
  // Asks the process to end (SIGTERM; on Windows it is ended at once).
  void terminate();
  std::string standard_output() const;
  std::string error_output() const;
  // Waits until standard output holds `text`; false when the process ended
  // or the limit passed first.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  struct Process;  // the system's handle on the child
  TemporaryFolder outputs_;
  std::unique_ptr<Process> process_;
  std::optional<int> status_;
};

// Runs the program to its end (for --quit, --help, bad flags).
struct FinishedRun {
  int status;
  std::string standard_output;
  std::string error_output;
};
FinishedRun run_to_end(const LaunchOptions& options, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace kestrin::testing_support
