#include "platform/memory.hpp"

#include <malloc.h>

namespace kestrin::platform {

void return_free_memory() noexcept {
  // The C runtime's heap gives its free blocks back.
  _heapmin();
}

void bound_allocator_heaps() noexcept {
  // The C runtime's heap is shared by every thread already.
}

}  // namespace kestrin::platform
