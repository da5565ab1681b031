#include "platform/open_file_limit.hpp"

namespace kestrin::platform {

// Windows has no per-process limit on sockets that a program could raise:
// they are bounded by memory only. The figure is one the service's own
// bounds never come near.
std::size_t raise_open_file_limit() { return 1 << 20; }

}  // namespace kestrin::platform
