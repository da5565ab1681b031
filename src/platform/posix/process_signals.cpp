/*
 * Ignores SIGPIPE, so that writing to a closed pipe returns EPIPE.
 */
#include "platform/process_signals.hpp"

#include <csignal>

namespace kestrin::platform {

void prepare_process_signals() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kestrin::platform
