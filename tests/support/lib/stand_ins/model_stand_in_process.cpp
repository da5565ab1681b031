#include "support/lib/stand_ins/model_stand_in_process.hpp"

#include <fstream>
#include <stdexcept>

#include "support/lib/eventually.hpp"
#include "support/lib/http/raw_http.hpp"

namespace kestrin::testing_support {
namespace {

constexpr auto START_TIMEOUT = std::chrono::seconds(20);
const std::string LISTENING = "listening on ";

}  // namespace

ModelStandInProcess::ModelStandInProcess(const std::string& executable, const std::vector<std::string>& arguments)
    : log_file_(folder_.path() / "requests.jsonl") {
  LaunchOptions options;
  options.binary = executable;
  // Port 0 leaves the choice of a free port to the system, so that tests running side by side do
  // not collide. The caller's arguments follow these.
  options.arguments = {"--port", "0", "--log", log_file_.string()};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  run_ = std::make_unique<ProgramRun>(options);
  // The line is complete once its line feed is there.
  if (!run_->wait_for_output("\n", START_TIMEOUT)) {
    // Collected before stop, which discards the run and with it the output.
    std::string output = run_->standard_output() + run_->error_output();
    stop();
    throw std::runtime_error("the model stand-in did not start: " + output);
  }
  std::string line = run_->standard_output();
  // A search limited to position 0 is a test for the prefix.
  if (line.rfind(LISTENING, 0) != 0) {
    stop();
    throw std::runtime_error("unexpected output of the model stand-in: " + line);
  }
  // For "listening on 40123" the text after the prefix gives 40123; stoi stops at the line feed.
  port_ = std::stoi(line.substr(LISTENING.size()));
}

ModelStandInProcess::~ModelStandInProcess() { stop(); }

std::string ModelStandInProcess::address() const { return "127.0.0.1:" + std::to_string(port_); }

// Reads the whole log anew on each call; a log that does not exist yet gives an empty list.
std::vector<Json> ModelStandInProcess::requests() const {
  std::vector<Json> requests;
  std::ifstream in(log_file_);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) requests.push_back(parse_json(line));
  return requests;
}

bool ModelStandInProcess::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  return eventually([&] { return requests().size() >= count; }, timeout);
}

void ModelStandInProcess::control(const Json& settings) const {
  // The stand-in keeps HTTP/1.1 connections open; this plain client reads
  // until the peer closes, so it asks for the close itself.
  RawResponse answer = http_post(port_, "/control", to_json_text(settings),
                                 {{"Content-Type", "application/json"}, {"Connection", "close"}});
  if (answer.status != 200) throw std::runtime_error("the model stand-in refused the settings: " + answer.body);
}

int ModelStandInProcess::answers_in_progress() const {
  RawResponse answer = http_get(port_, "/control", {{"Connection", "close"}});
  if (answer.status != 200) throw std::runtime_error("the model stand-in did not report its answers: " + answer.body);
  return answer.json()["answering"].get<int>();
}

// The run is dropped only after its end has been waited for. Later calls find no run and return,
// so the destructor may follow an explicit stop.
void ModelStandInProcess::stop() {
  if (!run_) return;
  run_->terminate();
  run_->wait();
  run_.reset();
}

}  // namespace kestrin::testing_support
