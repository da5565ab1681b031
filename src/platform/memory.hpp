#pragma once
// Handing memory that the program freed back to the operating system.

namespace kestrin::platform {

// Returns the allocator's free memory to the system where the allocator keeps
// it otherwise (after a burst of requests the heap would stay at its peak).
void return_free_memory() noexcept;

// Bounds how many heaps the allocator keeps for its threads. Each request
// thread would otherwise get a heap of its own, which keeps its pages long
// after a busy spell; a few heaps shared by all give them back. Called once at
// start, before any other thread runs.
void bound_allocator_heaps() noexcept;

}  // namespace kestrin::platform
