#pragma once
// The local AI setup of a running instance, as GET /api/state shows it.
#include <chrono>

#include "core/json.hpp"
#include "support/lib/processes/kestrin_instance.hpp"

namespace kestrin::testing_support {

// The state's "setup" member: {"state", "message"}.
Json setup_state(const KestrinInstance& instance);
// Asks until the setup is no longer running, at most `limit`; the last state.
Json wait_until_setup_finished(const KestrinInstance& instance, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace kestrin::testing_support
