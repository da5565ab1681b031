/*
 * Records each variable's value before changing it, then on destruction passes the records back
 * through the same setter, where an empty optional removes the variable.
 */
#include "support/lib/processes/environment_override.hpp"

#include "platform/environment.hpp"

namespace kestrin::testing_support {

EnvironmentOverride::EnvironmentOverride(const std::map<std::string, std::optional<std::string>>& changes) {
  for (const auto& [name, value] : changes) {
    saved_[name] = platform::environment_variable(name);
    set_environment_variable(name, value);
  }
}

EnvironmentOverride::~EnvironmentOverride() {
  for (const auto& [name, value] : saved_) set_environment_variable(name, value);
}

}  // namespace kestrin::testing_support
