/*
 * Sets a process environment variable through setenv, whose final 1 replaces an existing value, or
 * removes it through unsetenv.
 */
#include <cstdlib>

#include "support/lib/processes/environment_override.hpp"

namespace kestrin::testing_support {

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
}

}  // namespace kestrin::testing_support
