// kestrin-setup-runtime: installs the workspace's FFmpeg tools and model server.
#include "provisioning/commands.hpp"
#include "provisioning/runtime_layout.hpp"

// Gives command_main a work function that derives the runtime folder from the workspace through
// RuntimeLayout, leaves the other install settings at their defaults and passes the exit status of
// the installation back.
int main(int argc, char** argv) {
  using namespace kestrin::provisioning;
  const std::string usage =
      "usage: kestrin-setup-runtime\n"
      "Downloads, verifies and installs FFmpeg and the local model server into the\n"
      "workspace's runtime folder. Installed runtimes are left as they are.\n";
  return command_main(argc, argv, usage, [](const std::string& workspace) {
    RuntimeInstall install;
    install.runtime = RuntimeLayout::of_workspace(workspace).runtime;
    return setup_runtime_command(workspace, install);
  });
}
