#pragma once
// Handing memory that the program freed back to the operating system.

namespace kestrin::platform {

// Returns the allocator's free memory to the system where the allocator keeps
// it otherwise (after a burst of requests the heap would stay at its peak).
void return_free_memory() noexcept;

}  // namespace kestrin::platform
