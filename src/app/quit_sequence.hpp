#pragma once
#include <functional>

namespace kestrin::app {

class Server;

// The background part of quitting: waits for the scan worker, the
// preparation job and any preview encoding, ends a model server that this
// run started, then calls `stop_serving`. Returns at once.
void start_quit_sequence(Server& server, std::function<void()> stop_serving);

}  // namespace kestrin::app
