#pragma once
#include <optional>
#include <string>

namespace kestrin::app {

// Asks the port whether a Kestrin instance serves there. Returns its access
// token when one answers as Kestrin; nothing when the connection fails, times
// out or the answer is an error status or another application. An answer that
// is not a JSON object fails the start (ServiceFailure).
std::optional<std::string> probe_running_instance(int port);

// Asks the instance to quit; its answer, whatever it is, is not looked at.
void ask_instance_to_quit(int port, const std::string& token);

}  // namespace kestrin::app
