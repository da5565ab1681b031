/*
 * On Windows, preparing the process signals is an empty step.
 */
#include "platform/process_signals.hpp"

namespace kestrin::platform {

void prepare_process_signals() {}

}  // namespace kestrin::platform
