#pragma once
// Changes this test process's environment for a test's duration and puts the
// old values back afterwards.
#include <map>
#include <optional>
#include <string>

namespace kestrin::testing_support {

class EnvironmentOverride {
 public:
  // A value sets the variable, nullopt removes it.
  explicit EnvironmentOverride(const std::map<std::string, std::optional<std::string>>& changes);
  ~EnvironmentOverride();
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// One change of the process environment, through the system's own call (the
// one the program's environment reads see).
void set_environment_variable(const std::string& name, const std::optional<std::string>& value);

}  // namespace kestrin::testing_support
