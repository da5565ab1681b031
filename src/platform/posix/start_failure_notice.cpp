#include "platform/start_failure_notice.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace kestrin::platform {
namespace {

bool run_dialog(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // 127 is the shell convention for "not found" that spawn helpers also use.
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

}  // namespace

void show_start_failure_notice(const std::string& text) {
  // A desktop dialog only when a desktop session is there; the error output
  // already holds the whole story.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  if (run_dialog({"zenity", "--error", "--title=Kestrin", "--text=" + text})) return;
  run_dialog({"kdialog", "--title", "Kestrin", "--error", text});
}

}  // namespace kestrin::platform
