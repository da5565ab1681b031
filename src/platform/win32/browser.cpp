/*
 * Opens a URL in an Edge app window when msedge.exe is found in one of the program folders, and
 * otherwise hands it to the system's default handler. Standard exceptions raised on the way end as
 * a line on the error output and do not reach the caller.
 */
#include "platform/browser.hpp"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>

#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/win32/wide.hpp"

namespace kestrin::platform {

void open_app_window(const std::string& url) {
  try {
    const std::pair<const char*, const char*> candidates[] = {{"PROGRAMFILES(X86)", "C:/Program Files (x86)"},
                                                              {"PROGRAMFILES", "C:/Program Files"}};
    for (const auto& [variable, fallback] : candidates) {
      std::string folder = environment_variable(variable).value_or(fallback);
      std::string edge = folder + "/Microsoft/Edge/Application/msedge.exe";
      // With an error code passed in, exists gives false instead of throwing, so the loop goes on
      // to the next folder.
      std::error_code ignored;
      if (std::filesystem::exists(win32::widen(edge), ignored)) {
        start_detached({edge, "--app=" + url, "--window-size=1440,960"});
        return;
      }
    }
    ShellExecuteW(nullptr, L"open", win32::widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Could not open a browser window at %s: %s\n", url.c_str(), error.what());
  }
}

}  // namespace kestrin::platform
