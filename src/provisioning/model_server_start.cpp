/*
 * Makes sure that a model server answers at the launch address. An HTTP probe comes first, and
 * only when it fails is a process started, with an environment and a log below the workspace's
 * data folder. The same probe then polls until the new server answers, its process ends or the
 * window runs out. A null result means that a server was already there, so the caller gets no
 * process to look after.
 */
#include "provisioning/model_server_start.hpp"

#include <thread>

#include "core/errors.hpp"
#include "net/http_reading.hpp"
#include "platform/folders.hpp"
#include "provisioning/runtime_layout.hpp"
#include "provisioning/system_runtime.hpp"

namespace kestrin::provisioning {
namespace {

using namespace std::chrono_literals;

constexpr auto FIRST_PROBE_TIMEOUT = 2s;
// When each probe is refused at once, the window is about 60 x 0.5 = 30 seconds; when each uses
// its full second, about 90.
constexpr int STARTING_PROBES = 60;
constexpr auto STARTING_PROBE_TIMEOUT = 1s;
constexpr auto PAUSE_BETWEEN_PROBES = 500ms;

}  // namespace

bool model_server_answers(const std::string& address, std::chrono::milliseconds timeout) {
  net::Request probe;
  probe.url = local_ai::model_server_url(address) + "/api/tags";
  probe.timeout = timeout;
  try {
    return net::is_success_status(net::fetch_status(probe));
  } catch (const IoFailure&) {
    // Only IoFailure counts as "no answer"; any other exception passes through here and through
    // ensure_server.
    return false;
  }
}

std::vector<std::pair<std::string, std::string>> model_server_environment(const std::string& workspace,
                                                                          const std::string& address) {
  const std::string data = path_below(workspace, "data");
  return {{profile_variable(), path_below(data, "ollama-profile")},
          {"OLLAMA_HOST", address},
          {"OLLAMA_MODELS", path_below(data, "models")},
          {"OLLAMA_NUM_PARALLEL", "1"},
          {"OLLAMA_MAX_LOADED_MODELS", "2"},
          {"OLLAMA_NO_CLOUD", "1"}};
}

std::unique_ptr<platform::RunningProcess> ensure_server(const ModelServerLaunch& launch) {
  if (model_server_answers(launch.address, FIRST_PROBE_TIMEOUT)) return nullptr;

  const std::string data = path_below(launch.workspace, "data");
  // data comes first, because the profile folder and the log file lie in it.
  platform::create_folder(data);
  platform::create_folder(path_below(data, "ollama-profile"));

  platform::LongRunningLaunch server;
  server.arguments = {launch.program.empty() ? ollama_marker(launch.workspace) : launch.program, "serve"};
  server.environment = model_server_environment(launch.workspace, launch.address);
  server.log_file = path_below(data, "ollama.log");
  std::unique_ptr<platform::RunningProcess> process = platform::start_long_running(server);

  for (int probe = 0; probe < STARTING_PROBES; ++probe) {
    // An abandoned start also returns the process, so a non-null result does not prove that the
    // server has answered.
    if (launch.abandon_when && launch.abandon_when->is_set()) return process;
    if (model_server_answers(launch.address, STARTING_PROBE_TIMEOUT)) return process;
    // A server that has ended will not answer: no need to wait out the window.
    if (!process->running()) break;
    std::this_thread::sleep_for(PAUSE_BETWEEN_PROBES);
  }
  throw ServiceFailure(SERVER_DID_NOT_START);
}

}  // namespace kestrin::provisioning
