#include "support/lib/processes/kestrin_instance.hpp"

#include <stdexcept>

#include "support/lib/http/free_port.hpp"
#include "support/lib/http/raw_http.hpp"

namespace kestrin::testing_support {

KestrinInstance::KestrinInstance(std::vector<std::string> arguments,
                                 std::map<std::string, std::optional<std::string>> environment,
                                 const std::function<void(const TemporaryFolder& workspace)>& prepare,
                                 std::optional<int> open_file_limit)
    : environment_(std::move(environment)) {
  if (prepare) prepare(workspace_);
  auto given = environment_.find("KESTRIN_PORT");
  const bool port_given = given != environment_.end() && given->second;
  environment_.emplace("KESTRIN_WORKSPACE", workspace_.text());
  // Nothing listens there, so local AI counts as unavailable unless a test
  // starts a stand-in on a port of its own.
  environment_.emplace("KESTRIN_MODEL_PORT", std::to_string(free_port()));
  // A free port can be taken by another program (another suite's instance)
  // between the moment it is chosen and the moment kestrin binds it: a port
  // chosen here is then chosen again.
  for (int attempt = 1;; ++attempt) {
    port_ = port_given ? std::stoi(*environment_["KESTRIN_PORT"]) : free_port();
    environment_["KESTRIN_PORT"] = std::to_string(port_);
    LaunchOptions options;
    options.arguments = arguments;
    options.environment = environment_;
    options.open_file_limit = open_file_limit;
    run_ = std::make_unique<ProgramRun>(options);
    std::string line = "Kestrin: http://127.0.0.1:" + std::to_string(port_);
    if (run_->wait_for_output(line)) break;
    if (port_given || attempt == 3 || run_->running())
      throw std::runtime_error("kestrin did not start; its error output:\n" + run_->error_output());
  }
  token_ = http_get(port_, "/api/state").json()["token"].get<std::string>();
}

KestrinInstance::~KestrinInstance() = default;

std::optional<int> KestrinInstance::quit() {
  post_json(port_, "/api/quit", token_);
  return run_->wait();
}

}  // namespace kestrin::testing_support
