/*
 * Selects the Windows sources and profile variable for the shared provisioning code.
 */
#include "provisioning/system_runtime.hpp"

namespace kestrin::provisioning {

RuntimeSources this_system_sources() { return windows_sources(); }

const char* profile_variable() { return "USERPROFILE"; }

}  // namespace kestrin::provisioning
