/*
 * Gives the Linux answers for the runtime sources and the profile variable.
 */
#include "provisioning/system_runtime.hpp"

namespace kestrin::provisioning {

RuntimeSources this_system_sources() { return linux_sources(); }

const char* profile_variable() { return "HOME"; }

}  // namespace kestrin::provisioning
