// kestrin-prepare-models: starts the private model server and downloads the models.
#include "provisioning/commands.hpp"

// Gives command_main a work function that builds the launch settings from the workspace folder and
// copies their address into the pull settings, so that the models go to the server that was found
// or started.
int main(int argc, char** argv) {
  using namespace kestrin::provisioning;
  const std::string usage =
      "usage: kestrin-prepare-models\n"
      "Starts the workspace's model server unless one answers already, then downloads\n"
      "the vision model gemma3:4b and the embedding model embeddinggemma into it.\n";
  return command_main(argc, argv, usage, [](const std::string& workspace) {
    ModelServerLaunch launch;
    launch.workspace = workspace;
    PullOptions pulls;
    pulls.address = launch.address;
    return prepare_models_command(launch, pulls);
  });
}
