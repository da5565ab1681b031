#include "local_ai/failure_messages.hpp"

#include <gtest/gtest.h>

#include "platform/conventions.hpp"
#include "support/lib/repeated_text.hpp"

namespace kestrin::local_ai {
namespace {

using testing_support::repeated;

struct BodyCase {
  const char* name;
  std::string body;
  std::string shown;
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class ErrorStatusMessage : public testing::TestWithParam<BodyCase> {};

TEST_P(ErrorStatusMessage, ShowsTheBodyStart) {
  EXPECT_EQ(error_status_message(503, GetParam().body), "Local AI returned 503: " + GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorStatusMessage,
    testing::Values(BodyCase{"empty", "", ""}, BodyCase{"short", "model not found", "model not found"},
                    BodyCase{"cut_at_400", repeated("0123456789", 100), repeated("0123456789", 40)},
                    // Two-byte characters count once each.
                    BodyCase{"code_points_not_bytes", repeated("\xC3\xA9", 450), repeated("\xC3\xA9", 400)},
                    // Each invalid byte becomes one U+FFFD, which counts as one character.
                    BodyCase{"invalid_bytes_replaced", "\xFF" + repeated("a", 500),
                             "\xEF\xBF\xBD" + repeated("a", 399)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrin::local_ai

namespace kestrin::local_ai {
namespace {

// The outage message sends the user to the setup command of this system.
TEST(UnavailableMessage, NamesThisSystemsSetupCommand) {
  EXPECT_EQ(unavailable_message(), std::string("Local AI is unavailable. Run ") +
                                       (platform::uses_windows_paths() ? "Setup.cmd" : "kestrin-setup") +
                                       " or restart Kestrin.");
}

}  // namespace
}  // namespace kestrin::local_ai
