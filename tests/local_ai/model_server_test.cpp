/*
 * Checks how the port setting becomes the model server's address and URL, and that anything but a
 * plain decimal number from 1 to 65535 is refused.
 */
#include "local_ai/model_server.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace kestrin::local_ai {
namespace {

TEST(ModelServerAddress, DefaultsToThePrivatePort) {
  // An unset port gives the default, but an empty text is a setting of its own and is refused
  // below.
  EXPECT_EQ(model_server_address_for(std::nullopt), "127.0.0.1:11435");
  EXPECT_EQ(model_server_address_for("11436"), "127.0.0.1:11436");
  EXPECT_EQ(model_server_address_for("1"), "127.0.0.1:1");
  EXPECT_EQ(model_server_address_for("65535"), "127.0.0.1:65535");
  EXPECT_EQ(model_server_url("127.0.0.1:11435"), "http://127.0.0.1:11435");
}

class ModelPortRefused : public testing::TestWithParam<const char*> {};

TEST_P(ModelPortRefused, WhenNotAPortNumber) {
  try {
    model_server_address_for(std::string(GetParam()));
    FAIL() << "accepted";
  } catch (const InvalidInput& error) {
    EXPECT_STREQ(error.what(), "KESTRIN_MODEL_PORT must be a port number from 1 to 65535.");
  }
}

// Besides the values just outside the range, 0 and 65536, the list has signs, spaces, trailing
// letters and a hex form, several of which a lenient parser such as strtol would accept.
INSTANTIATE_TEST_SUITE_P(Cases, ModelPortRefused,
                         testing::Values("", "0", "65536", "123456", "-1", "+80", " 80", "80 ", "8o", "0x50"));

}  // namespace
}  // namespace kestrin::local_ai
