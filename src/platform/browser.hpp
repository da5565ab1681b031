#pragma once
#include <string>

namespace kestrin::platform {

// Opens the address in a browser window and returns at once: in app mode
// ("--app=<url>", "--window-size=1440,960") when a suitable browser is found
// (Microsoft Edge on Windows, Chromium or Chrome on PATH on Linux), else in the
// user's default browser. The browser is never waited for.
void open_app_window(const std::string& url);

}  // namespace kestrin::platform
