/*
 * Reads the setup member of a running instance's state over HTTP, once or repeatedly until it
 * stops running; at the limit the last state read is returned.
 */
#include "setup_progress.hpp"

#include "support/lib/eventually.hpp"
#include "support/lib/http/raw_http.hpp"

namespace kestrin::testing_support {

Json setup_state(const KestrinInstance& instance) { return http_get(instance.port(), "/api/state").json()["setup"]; }

Json wait_until_setup_finished(const KestrinInstance& instance, std::chrono::seconds limit) {
  Json state;
  eventually(
      [&] {
        state = setup_state(instance);
        return state["state"] != "running";
      },
      limit);
  return state;
}

}  // namespace kestrin::testing_support
