#include "platform/browser.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/process.hpp"

namespace kestrin::platform {
namespace {

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

void open_app_window(const std::string& url) {
  try {
    // The Chromium family gives the app-mode window; anything else gets the
    // user's default browser.
    for (const char* browser : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
      if (std::string found = find_on_path(browser); !found.empty()) {
        start_detached({found, "--app=" + url, "--window-size=1440,960"});
        return;
      }
    }
    start_detached({"xdg-open", url});
  } catch (const std::exception& error) {
    // The service still runs; the user can open the address by hand.
    std::fprintf(stderr, "Could not open a browser window at %s: %s\n", url.c_str(), error.what());
  }
}

}  // namespace kestrin::platform
