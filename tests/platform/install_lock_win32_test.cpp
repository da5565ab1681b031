// The installation lock between two processes on Windows (LockFileEx on the
// file's first byte): the second waits until the first lets go, also when
// the first is ended without releasing it.
#include "platform/install_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/lib/eventually.hpp"
#include "support/lib/files/temp_folder.hpp"
#include "support/lib/processes/program_run.hpp"
#include "support/lib/stand_ins/ffmpeg_stand_ins.hpp"

namespace kestrin::platform {
namespace {
using namespace std::chrono_literals;

using testing_support::eventually;

TEST(InstallLockBetweenProcesses, TheSecondProcessWaitsUntilTheHolderEnds) {
  testing_support::TemporaryFolder folder;
  const std::string lock = (folder.path() / "install.lock").string();
  const auto ready = folder.path() / "holder.ready";
  testing_support::LaunchOptions holder_options;
  holder_options.binary = KESTRIN_CHILD_PROGRAM;
  holder_options.arguments = {"lock", lock, ready.string()};
  testing_support::ProgramRun holder(holder_options);
  ASSERT_NE(testing_support::wait_for_line_file(ready, 20s), "") << holder.error_output();

  std::atomic<int> told{0};
  std::atomic<bool> holding{false};
  std::thread second([&] {
    auto held = lock_file(lock, [&] { ++told; });
    holding = true;
  });
  EXPECT_TRUE(eventually([&] { return told == 1; }));
  EXPECT_FALSE(holding);  // told to wait, and waiting
  EXPECT_TRUE(holder.running());

  // Ended from outside, the holder never unlocks: its handle closing does.
  holder.terminate();
  EXPECT_TRUE(holder.wait(20s));
  EXPECT_TRUE(eventually([&] { return holding.load(); }));
  second.join();
  EXPECT_EQ(told, 1);
}

TEST(InstallLockBetweenProcesses, AFreeLockIsTakenWithoutWaiting) {
  testing_support::TemporaryFolder folder;
  const std::string lock = (folder.path() / "install.lock").string();
  {
    // Held and released once by another process: nothing of it stays.
    const auto ready = folder.path() / "holder.ready";
    testing_support::LaunchOptions holder_options;
    holder_options.binary = KESTRIN_CHILD_PROGRAM;
    holder_options.arguments = {"lock", lock, ready.string()};
    testing_support::ProgramRun holder(holder_options);
    ASSERT_NE(testing_support::wait_for_line_file(ready, 20s), "") << holder.error_output();
    holder.terminate();
    ASSERT_TRUE(holder.wait(20s));
  }
  bool waited = false;
  auto held = lock_file(lock, [&] { waited = true; });
  EXPECT_TRUE(held);
  EXPECT_FALSE(waited);
}

}  // namespace
}  // namespace kestrin::platform
