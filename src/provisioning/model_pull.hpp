#pragma once
// Model downloads into the private model server.
#include <chrono>
#include <string>
#include <string_view>

#include "core/manual_reset_event.hpp"
#include "local_ai/model_server.hpp"
#include "provisioning/console_lines.hpp"

namespace kestrin::provisioning {

struct PullOptions {
  std::string address = local_ai::model_server_address();
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};  // connecting and each read
  LineWriter print = standard_output_lines();
  // Ends the download as soon as it is set (net::Abandoned).
  const ManualResetEvent* abandon_when = nullptr;
};

// POST /api/pull {"model": model}, then one line per event of the answer:
// "<model>: <percentage>%" for progress (only when the tenth differs from the
// last one printed, in either direction), "<model>: <status>" for any other
// event. Returns when the answer ends. Fails with ServiceFailure carrying
// exactly the server's text on an event with `error`, with ServiceFailure on
// an error status or on a line that is not a JSON object, and with IoFailure
// when the server cannot be reached or stays silent past the time-out; with
// net::Abandoned once `abandon_when` is set.
void pull(std::string_view model, const PullOptions& options = {});

}  // namespace kestrin::provisioning
