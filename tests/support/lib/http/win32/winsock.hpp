#pragma once
// Winsock for the test servers and held connections, which do not rely on
// Asio having started it.
#include <winsock2.h>

namespace kestrin::testing_support {

// Starts Winsock once per process; fails with std::runtime_error.
void start_winsock();

// Socket handles are small numbers handed out by the system; they fit the
// descriptors' int of the shared headers.
inline SOCKET as_socket(int fd) { return static_cast<SOCKET>(fd); }

}  // namespace kestrin::testing_support
