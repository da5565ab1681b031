#pragma once

namespace kestrin::platform {

// Process-wide signal settings made once at start: on POSIX a peer that hangs
// up must fail the write, not end the process.
void prepare_process_signals();

}  // namespace kestrin::platform
