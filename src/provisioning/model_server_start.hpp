#pragma once
// The private model server: found answering, or started from the workspace
// with its own profile, model store and log.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/manual_reset_event.hpp"
#include "local_ai/model_server.hpp"
#include "platform/process.hpp"

namespace kestrin::provisioning {

inline constexpr const char* SERVER_DID_NOT_START = "Local model server did not start. See data/ollama.log";

struct ModelServerLaunch {
  std::string workspace;
  std::string address = local_ai::model_server_address();  // "127.0.0.1:<port>"
  std::string program;  // the program to start; this system's marker in the workspace when empty
  // Ends the probing as soon as it is set.
  const ManualResetEvent* abandon_when = nullptr;
};

// The liveness probe: GET /api/tags without a body or a header of its own,
// the answer closed unread. True on any success status.
bool model_server_answers(const std::string& address, std::chrono::milliseconds timeout);

// The variables added to this program's environment for the server: the
// profile folder (USERPROFILE on Windows, HOME on Linux) data/ollama-profile,
// OLLAMA_HOST the address, OLLAMA_MODELS data/models, OLLAMA_NUM_PARALLEL 1,
// OLLAMA_MAX_LOADED_MODELS 2, OLLAMA_NO_CLOUD 1.
std::vector<std::pair<std::string, std::string>> model_server_environment(const std::string& workspace,
                                                                          const std::string& address);

// Returns nothing when a server already answers (2-second probe). Otherwise
// creates data and data/ollama-profile (the workspace must exist), starts
// "<program> serve" with that environment and both output streams appended
// to data/ollama.log, and probes up to 60 times (1-second probes, half a
// second apart) until it answers; then returns the started process. Fails
// with FileMissing or IoFailure when the program cannot be started, and with
// ServiceFailure SERVER_DID_NOT_START when it does not answer within that
// window, or ends before answering; the process is then left as it is.
std::unique_ptr<platform::RunningProcess> ensure_server(const ModelServerLaunch& launch);

}  // namespace kestrin::provisioning
