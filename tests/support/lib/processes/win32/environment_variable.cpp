/*
 * Changes the test process's own environment, which programs started later inherit by default;
 * without a value the null pointer makes Windows delete the variable.
 */
#include <windows.h>

#include "platform/win32/wide.hpp"
#include "support/lib/processes/environment_override.hpp"

namespace kestrin::testing_support {

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  std::wstring wide_name = platform::win32::widen(name);
  SetEnvironmentVariableW(wide_name.c_str(), value ? platform::win32::widen(*value).c_str() : nullptr);
}

}  // namespace kestrin::testing_support
