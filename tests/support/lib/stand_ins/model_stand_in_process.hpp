#pragma once
// The model-server stand-in run as a child process for one test, on a port of
// its own, with its request log in a temporary folder.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/lib/processes/program_run.hpp"

namespace kestrin::testing_support {

class ModelStandInProcess {
 public:
  // Starts the stand-in executable with extra command-line arguments (such as
  // "--models", "a,b" or "--fail", "hang") and waits until it listens.
  explicit ModelStandInProcess(const std::string& executable, const std::vector<std::string>& arguments = {});
  ~ModelStandInProcess();
  ModelStandInProcess(const ModelStandInProcess&) = delete;
  ModelStandInProcess& operator=(const ModelStandInProcess&) = delete;

  int port() const { return port_; }
  std::string address() const;  // "127.0.0.1:<port>"

  // Every logged request so far, oldest first (see the stand-in's README).
  std::vector<Json> requests() const;
  // Waits until at least `count` requests are logged; false on time-out.
  bool wait_for_requests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // The answers the stand-in is waiting on or sending (GET /control).
  int answers_in_progress() const;

  // Changes the stand-in's behaviour through POST /control; throws
  // std::runtime_error when the stand-in refuses the settings.
  void control(const Json& settings) const;

  // Ends the process; afterwards nothing listens on the port.
  void stop();

 private:
  TemporaryFolder folder_;
  std::filesystem::path log_file_;
  std::unique_ptr<ProgramRun> run_;
  int port_ = 0;
};

}  // namespace kestrin::testing_support
