// The bounds of one exchange beyond its per-wait time-out: a limit for the
// whole exchange, and an event that abandons it, against the model-server
// stand-in's answers that never come or come a byte at a time.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "core/errors.hpp"
#include "core/manual_reset_event.hpp"
#include "net/http_reading.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace kestrin::net {
namespace {

using namespace std::chrono_literals;

// Long enough that no test here can pass by a per-wait time-out running out.
constexpr auto WAIT_TIMEOUT = 60s;
// What "at once" allows on a loaded machine; far below WAIT_TIMEOUT.
constexpr auto GENEROUS = 20s;

class ExchangeLimits : public testing::Test {
 protected:
  void SetUp() override {
    stand_in_ = std::make_unique<testing_support::ModelStandInProcess>(KESTRIN_MODEL_STAND_IN);
  }
  testing_support::ModelStandInProcess& stand_in() { return *stand_in_; }

  Request tags_request() const {
    Request request;
    request.url = "http://" + stand_in_->address() + "/api/tags";
    request.timeout = WAIT_TIMEOUT;
    return request;
  }

 private:
  std::unique_ptr<testing_support::ModelStandInProcess> stand_in_;
};

TEST_F(ExchangeLimits, ATricklingAnswerEndsAtTheExchangeLimit) {
  // Every byte comes well within the per-wait time-out; the whole never does.
  stand_in().control({{"fail", "trickle"}, {"trickle_ms", 50}});
  Request request = tags_request();
  request.exchange_limit = 500ms;
  auto result = std::async(std::launch::async, [&] { return fetch(request); });
  ASSERT_EQ(result.wait_for(GENEROUS), std::future_status::ready);
  try {
    result.get();
    ADD_FAILURE() << "a trickling answer was read to its end";
  } catch (const Abandoned&) {
    ADD_FAILURE() << "a limit that passes is no abandonment";
  } catch (const IoFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("within 500 ms"), std::string::npos) << failure.what();
  }

  // The same answer at full speed arrives whole within the limit.
  stand_in().control({{"fail", "none"}});
  EXPECT_EQ(fetch(request).status, 200);
}

class AbandonedExchange : public ExchangeLimits, public testing::WithParamInterface<const char*> {};

// Waiting for the status line (hang) and reading the body (trickle) end alike.
TEST_P(AbandonedExchange, EndsAtOnceWhenItsEventIsSet) {
  stand_in().control({{"fail", GetParam()}, {"trickle_ms", 1000}});
  ManualResetEvent abandon;
  Request request = tags_request();
  request.abandon_when = &abandon;
  auto result = std::async(std::launch::async, [&] { return fetch(request); });
  ASSERT_TRUE(stand_in().wait_for_requests(1));
  abandon.set();
  ASSERT_EQ(result.wait_for(GENEROUS), std::future_status::ready);
  EXPECT_THROW(result.get(), Abandoned);
}

INSTANTIATE_TEST_SUITE_P(Answers, AbandonedExchange, testing::Values("hang", "trickle"));

TEST_F(ExchangeLimits, AnEventSetBeforehandSendsNothing) {
  ManualResetEvent abandon;
  abandon.set();
  Request request = tags_request();
  request.abandon_when = &abandon;
  EXPECT_THROW(fetch(request), Abandoned);
  EXPECT_TRUE(stand_in().requests().empty());

  abandon.clear();
  EXPECT_EQ(fetch(request).status, 200);
}

}  // namespace
}  // namespace kestrin::net
