// The single-instance lock on Windows: a mutex named after the port.
#include "platform/instance_lock.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/lib/failure_text.hpp"
#include "support/lib/http/free_port.hpp"

namespace kestrin::platform {
namespace {

TEST(WindowsInstanceLock, IsAMutexNamedAfterThePort) {
  int port = testing_support::free_port();
  auto held = acquire_instance_lock(port);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(testing_support::failure_text<ServiceFailure>([&] { acquire_instance_lock(port); }),
            "Kestrin is already starting or quitting. Please try again shortly.");
  // Another port is another mutex.
  EXPECT_NE(acquire_instance_lock(port + 1), nullptr);
  held.reset();
  EXPECT_NE(acquire_instance_lock(port), nullptr);
}

}  // namespace
}  // namespace kestrin::platform
