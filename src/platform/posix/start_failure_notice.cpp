#include "platform/start_failure_notice.hpp"

#include <chrono>
#include <cstdlib>

#include "platform/process.hpp"

namespace kestrin::platform {

void show_start_failure_notice(const std::string& text) {
  // A desktop dialog only when a desktop session is there; the error output
  // already holds the whole story. Like a message box, it waits for the user.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return;
  constexpr auto user_time = std::chrono::hours(24);
  const std::vector<std::vector<std::string>> dialogs{{"zenity", "--error", "--title=Kestrin", "--text=" + text},
                                                      {"kdialog", "--title", "Kestrin", "--error", text}};
  for (const auto& dialog : dialogs) {
    if (!find_program(dialog.front())) continue;
    try {
      run_process(dialog, user_time);
    } catch (const std::exception&) {
      continue;
    }
    return;
  }
}

}  // namespace kestrin::platform
