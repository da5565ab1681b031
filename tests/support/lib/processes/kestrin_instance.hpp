#pragma once
// Runs the real kestrin binary for integration tests: a temporary workspace,
// a free port, and a model-server port where nothing listens unless the test
// says otherwise.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/lib/processes/program_run.hpp"

namespace kestrin::testing_support {

// A serving instance in development mode with a temporary workspace.
class KestrinInstance {
 public:
  // `prepare`, when given, runs on the new workspace before the program
  // starts (to lay out tools, files and database rows it starts with).
  // `open_file_limit`: see LaunchOptions.
  explicit KestrinInstance(std::vector<std::string> arguments = {"--no-window"},
                           std::map<std::string, std::optional<std::string>> environment = {},
                           const std::function<void(const TemporaryFolder& workspace)>& prepare = {},
                           std::optional<int> open_file_limit = std::nullopt);
  ~KestrinInstance();

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const TemporaryFolder& workspace() const { return workspace_; }
  ProgramRun& run() { return *run_; }
  // The environment this instance was started with, for a second program run
  // against the same port and workspace.
  std::map<std::string, std::optional<std::string>> environment() const { return environment_; }
  // Asks it to quit through the API and waits for the process to end.
  std::optional<int> quit();

 private:
  TemporaryFolder workspace_;
  int port_;
  std::map<std::string, std::optional<std::string>> environment_;
  std::unique_ptr<ProgramRun> run_;
  std::string token_;
};

}  // namespace kestrin::testing_support
