#include "platform/memory.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrin::platform {

void return_free_memory() noexcept {
#if defined(__GLIBC__)
  // glibc keeps freed memory in its arenas until asked.
  malloc_trim(0);
#endif
}

}  // namespace kestrin::platform
