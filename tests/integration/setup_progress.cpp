#include "setup_progress.hpp"

#include <thread>

#include "support/lib/raw_http.hpp"

namespace kestrin::testing_support {

Json setup_state(const KestrinInstance& instance) { return http_get(instance.port(), "/api/state").json()["setup"]; }

Json wait_until_setup_finished(const KestrinInstance& instance, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  Json state = setup_state(instance);
  while (state["state"] == "running" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state = setup_state(instance);
  }
  return state;
}

}  // namespace kestrin::testing_support
