#include "platform/browser.hpp"

#include <cstdio>

#include "platform/process.hpp"

namespace kestrin::platform {

void open_app_window(const std::string& url) {
  try {
    // The Chromium family gives the app-mode window; anything else gets the
    // user's default browser.
    for (const char* browser : {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable"}) {
      if (auto found = find_program(browser)) {
        start_detached({*found, "--app=" + url, "--window-size=1440,960"});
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
