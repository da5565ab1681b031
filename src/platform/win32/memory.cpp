#include "platform/memory.hpp"

#include <malloc.h>

namespace kestrin::platform {

void return_free_memory() noexcept {
  // The C runtime's heap gives its free blocks back.
  _heapmin();
}

}  // namespace kestrin::platform
