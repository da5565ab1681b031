#pragma once
#include <cstddef>

namespace kestrin::platform {

// Raises this process's limit of open files (descriptors, sockets included)
// as far as the system lets it without privileges, and returns the limit now
// in force. Many systems start programs with a soft limit far below what
// they allow; a service that counts its connections against it needs the
// real figure.
std::size_t raise_open_file_limit();

}  // namespace kestrin::platform
