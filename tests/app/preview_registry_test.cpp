// The preview registry's request decisions and what its worker leaves behind.
#include "app/preview_registry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/errors.hpp"
#include "support/lib/gate.hpp"
#include "support/lib/eventually.hpp"

namespace kestrin::app {
namespace {

using testing_support::Gate;

// Both have the form of clip ids: twenty lower-case hexadecimal characters.
constexpr const char* A = "aaaaaaaaaaaaaaaaaaaa";
constexpr const char* B = "bbbbbbbbbbbbbbbbbbbb";

// Gives the worker ten seconds to finish and returns false if it is still encoding then.
bool encoding_ends(PreviewRegistry& registry) {
  return testing_support::eventually([&] { return !registry.encoding(); }, std::chrono::seconds(10));
}

// Turns the callback of request() into a return value. This works because the callback runs before
// request() returns; it writes to a local variable and must not be called later. The encode
// function is moved in, as it runs on the worker.
PreviewDecision decide(PreviewRegistry& registry, const std::string& clip, bool cached,
                       std::function<void()> encode = [] {}) {
  PreviewDecision decision{};
  registry.request(clip, [&] { return cached; }, std::move(encode), [&](PreviewDecision d) { decision = d; });
  return decision;
}

TEST(PreviewRegistry, DecidesCachedThenSameClipThenAnotherClipThenStarts) {
  PreviewRegistry registry;
  Gate gate;
  // Errors are planted for both clips: A's must vanish when its encoding is accepted, B's must
  // survive a refusal.
  registry.preview_errors[A] = "an earlier failure";
  registry.preview_errors[B] = "another failure";

  // The gate keeps A's encoding unfinished, so the decisions that follow are all taken with one
  // clip active.
  EXPECT_EQ(decide(registry, A, false, [&] { gate.wait(); }), PreviewDecision::started);
  EXPECT_EQ(registry.status(A, [] { return false; }).dump(), R"({"ready":false,"working":true,"error":""})");
  EXPECT_EQ(decide(registry, A, false), PreviewDecision::working);
  // Only one clip is encoded at a time: a request for the active clip is told "working", one for
  // another clip "busy".
  EXPECT_EQ(decide(registry, B, false), PreviewDecision::busy);
  EXPECT_EQ(decide(registry, B, true), PreviewDecision::ready);  // a cached preview needs no encoding
  // Refused and cached requests start nothing and clear nothing.
  EXPECT_EQ(registry.active_previews, std::set<std::string>{A});
  EXPECT_EQ(registry.preview_errors[B], "another failure");

  gate.open();
  ASSERT_TRUE(encoding_ends(registry));
  EXPECT_EQ(registry.status(A, [] { return true; }).dump(), R"({"ready":true,"working":false,"error":""})");
}

TEST(PreviewRegistry, TheAnswerIsWrittenWhileTheLockIsHeld) {
  PreviewRegistry registry;
  // The answer is given on two paths, with and without a cached preview, and both must hold the
  // lock.
  for (bool cached : {true, false}) {
    bool locked_meanwhile = false;
    registry.request(
        A, [&] { return cached; }, [] {},
        [&](PreviewDecision) {
          // The attempt is made from another thread, because a thread may not try a mutex it
          // already holds. get() waits for the outcome before the callback returns, so the lock is
          // tested while the answer is being given.
          locked_meanwhile = !std::async(std::launch::async, [&] {
                                if (!registry.preview_lock.try_lock()) return false;
                                registry.preview_lock.unlock();
                                return true;
                              }).get();
        });
    EXPECT_TRUE(locked_meanwhile) << (cached ? "cached" : "started");
    // The started round leaves a worker behind; it has to end before the registry goes out of
    // scope.
    ASSERT_TRUE(encoding_ends(registry));
  }
}

TEST(PreviewRegistry, AFailedEncodingShowsItsMessageTheMomentItStopsWorking) {
  PreviewRegistry registry;
  Gate gate;
  // The exception leaves the encode function on the worker, and the registry turns it into the
  // clip's error text.
  decide(registry, A, false, [&] {
    gate.wait();
    throw InvalidInput("Source changed. Rescan before creating a preview.");
  });
  // Watch from another thread: the first status that is no longer working
  // already carries the failure.
  std::future<Json> first_finished = std::async(std::launch::async, [&] {
    for (;;) {
      // Working flag and error come from one status call. Were the flag cleared before the error
      // was stored, this loop could return an empty error.
      Json status = registry.status(A, [] { return false; });
      if (!status["working"].get<bool>()) return status;
    }
  });
  gate.open();
  EXPECT_EQ(first_finished.get()["error"], "Source changed. Rescan before creating a preview.");
  EXPECT_FALSE(registry.encoding());

  // The next accepted request clears it at once.
  Gate second;
  // The second gate holds the new encoding open, so the empty error is seen while it is still
  // working and cannot come from its success.
  EXPECT_EQ(decide(registry, A, false, [&] { second.wait(); }), PreviewDecision::started);
  EXPECT_EQ(registry.status(A, [] { return false; })["error"], "");
  second.open();
  ASSERT_TRUE(encoding_ends(registry));
  EXPECT_EQ(registry.status(A, [] { return true; })["error"], "");
}

}  // namespace
}  // namespace kestrin::app
