#pragma once

namespace kestrin::testing_support {

// A loopback TCP port that was free a moment ago, for a server a test starts.
int free_port();

}  // namespace kestrin::testing_support
