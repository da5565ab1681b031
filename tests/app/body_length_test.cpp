// Content-Length as a POST's body rules read it: strict digits, one header.
#include <gtest/gtest.h>

#include "app/http/body_length.hpp"
#include "core/errors.hpp"
#include "support/lib/failure_text.hpp"

namespace kestrin::app::http {
namespace {

// Adds one Content-Length header per value, in the given order, so that two values make a request
// with a repeated header.
HttpRequest with_lengths(std::vector<std::string> values) {
  HttpRequest request;
  request.method = "POST";
  for (auto& value : values) request.headers.emplace_back("Content-Length", std::move(value));
  return request;
}

TEST(BodyLength, DigitsWithSpacesOrTabsAround) {
  struct Case {
    std::string value;
    size_t length;
  };
  // The limit passed below is 20000 and is itself allowed. Leading zeros do not count against the
  // number: the long last value is simply 12.
  const Case cases[] = {{"0", 0}, {"2", 2}, {" 17", 17}, {"17 ", 17}, {"\t 20000\t", 20000}, {"000000000000000000000012", 12}};
  for (const auto& c : cases) EXPECT_EQ(announced_body_length(with_lengths({c.value}), 20000), c.length) << c.value;
  EXPECT_EQ(announced_body_length(HttpRequest{}, 20000), 0u) << "no header: no body";
}

TEST(BodyLength, RefusesWhatIsNotOneWholeNumberWithinTheLimit) {
  const std::string too_large = "Request is too large";
  struct Case {
    std::vector<std::string> values;
    std::string message;  // empty: a description of the value
  };
  // A well-formed number outside 0 to 20000 gets the "too large" message, and that includes
  // negative ones and one too big for 64 bits. Text that is not a number, a plus sign and
  // non-ASCII spaces or digits get the other message. Two headers are refused even when they
  // agree, as with "5" and "5".
  const Case cases[] = {
      {{"20001"}, too_large},
      {{"-1"}, too_large},
      {{" -5 "}, too_large},
      {{"99999999999999999999999999"}, too_large},
      {{"+5"}, ""},
      {{"ten"}, ""},
      {{""}, ""},
      {{"-"}, ""},
      {{"5.0"}, ""},
      {{"1 2"}, ""},
      {{"0x10"}, ""},
      {{"\xc2\xa0" "5"}, ""},              // no-break space
      {{"5\xe2\x80\x83"}, ""},             // em space
      {{"\xd9\xa5"}, ""},                  // Arabic-Indic digit five
      {{"5", "5"}, "Content-Length is given more than once."},
      {{"2", "20"}, "Content-Length is given more than once."},
  };
  for (const auto& c : cases) {
    // The lambda drops the returned length; only the failure's text matters here.
    std::string message = testing_support::failure_text<InvalidInput>(
        [&] { announced_body_length(with_lengths(c.values), 20000); });
    if (c.message.empty()) {
      // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
      // rest of the message open.
      EXPECT_EQ(message.rfind("Content-Length must be a whole number", 0), 0u) << c.values[0] << ": " << message;
    } else {
      // values[0] labels the case in the output, so each case needs at least one value.
      EXPECT_EQ(message, c.message) << c.values[0];
    }
  }
}

}  // namespace
}  // namespace kestrin::app::http
