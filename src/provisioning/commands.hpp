#pragma once
// The two stand-alone console commands, kestrin-setup-runtime and
// kestrin-prepare-models, as functions returning the exit status.
#include <cstdint>
#include <functional>
#include <string>

#include "provisioning/installers.hpp"
#include "provisioning/model_pull.hpp"
#include "provisioning/model_server_start.hpp"

namespace kestrin::provisioning {

// "Free workspace space: <x> GiB", x in units of 1073741824 bytes with one
// decimal place.
std::string free_space_line(std::uint64_t free_bytes);

// Prints the free-space line of the workspace's volume, then installs FFmpeg
// and the model server at the same time on two threads and waits for both.
// 0 when both succeeded; otherwise 1, with the failures' messages on the
// error output, FFmpeg's first.
int setup_runtime_command(const std::string& workspace, const RuntimeInstall& install);

// Finds or starts the model server (which goes on running after the command)
// and pulls the vision model, then the embedding model. 0, or 1 with the
// failure's message on the error output.
int prepare_models_command(const ModelServerLaunch& launch, const PullOptions& pulls);

// What a command's main does around its work: -h/--help prints `usage` (exit
// 0), any other argument prints it on the error output (exit 2); settings
// that cannot be read, and failures escaping `work`, end with status 1 and
// their message. `work` gets the workspace folder.
int command_main(int argc, char** argv, const std::string& usage, const std::function<int(const std::string&)>& work);

}  // namespace kestrin::provisioning
