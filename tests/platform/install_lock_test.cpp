// The installation lock: a second holder waits, told so once, until the first lets go.
#include "platform/install_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/errors.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::platform {
namespace {

TEST(InstallLock, SecondHolderWaitsUntilTheFirstLetsGo) {
  testing_support::TemporaryFolder folder;
  const std::string path = (folder.path() / "install.lock").string();
  bool first_waited = false;
  // The callback stands for having to wait, so taking a free lock must not call it.
  auto first = lock_file(path, [&] { first_waited = true; });
  EXPECT_FALSE(first_waited);

  // Both values are written by the second thread and read by this one, hence atomics.
  std::atomic<int> told{0};
  std::atomic<bool> holding{false};
  std::thread second([&] {
    auto lock = lock_file(path, [&] { ++told; });
    holding = true;
  });
  // The deadline turns a callback that never comes into a failed expectation instead of an endless
  // loop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (told == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(holding);
  first.reset();
  // Only after the join is it certain that the second thread has got past lock_file and set
  // holding.
  second.join();
  EXPECT_TRUE(holding);
  EXPECT_EQ(told, 1);
}

TEST(InstallLock, AFolderThatDoesNotExistFails) {
  testing_support::TemporaryFolder folder;
  EXPECT_THROW(lock_file((folder.path() / "missing" / "install.lock").string(), nullptr), IoFailure);
}

}  // namespace
}  // namespace kestrin::platform
