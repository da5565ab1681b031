#pragma once
// One fixture shared by every test of a suite: made before the suite's first
// test and ended after its last. A fixture that cannot start is reported by
// every test (a failure in the suite's own set-up would only mark them
// skipped).
#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <string>

namespace kestrin::testing_support {

// `Make` returns the started fixture, or throws when it cannot start.
template <class Shared, std::unique_ptr<Shared> (*Make)()>
class SharedFixtureSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      shared_ = Make();
    } catch (const std::exception& error) {
      start_failure_ = error.what();
    }
  }
  static void TearDownTestSuite() { shared_.reset(); }
  void SetUp() override { ASSERT_NE(shared_, nullptr) << "the suite's fixture did not start: " << start_failure_; }

  static Shared& shared() { return *shared_; }

 private:
  static inline std::unique_ptr<Shared> shared_;
  static inline std::string start_failure_;
};

}  // namespace kestrin::testing_support
