/*
 * Checks guard_refusal, which looks at a request's Host, Origin and token headers and returns the
 * text of a refusal, or nothing when the request may pass. The cases share one port and one token
 * and differ in their headers and in whether the token is checked.
 */
#include <gtest/gtest.h>

#include "app/http/guard.hpp"

namespace kestrin::app::http {
namespace {

// The token that the guard is told to expect; the cases send it, another value or none.
const std::string TOKEN = "secret-token-of-this-start";

// Method, target and version are the same for each case, so a different outcome comes from the
// headers or from check_token.
HttpRequest request_with(std::vector<std::pair<std::string, std::string>> headers) {
  HttpRequest request;
  request.method = "POST";
  request.target = "/api/quit";
  request.version = "HTTP/1.1";
  request.headers = std::move(headers);
  return request;
}

struct GuardCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> headers;
  // Passed straight to the guard. The request itself stays a POST, even in the cases named after
  // GET.
  bool check_token;
  // The exact refusal text, or nullopt when the guard must let the request pass.
  std::optional<std::string> refusal;
};

// The order shows in requests with two faults: a bad host with a foreign origin reports the host,
// and a null origin with a missing token reports the origin.
TEST(Guard, ChecksHostThenOriginThenToken) {
  const std::string host = "Invalid local host", origin = "Cross-origin access is not allowed",
                    token = "Refresh Kestrin before trying again";
  const GuardCase cases[] = {
      {"numeric host", {{"Host", "127.0.0.1:4000"}}, false, std::nullopt},
      {"named host", {{"host", "localhost:4000"}}, false, std::nullopt},
      {"no host", {}, false, host},
      {"host without port", {{"Host", "127.0.0.1"}}, false, host},
      {"other port", {{"Host", "127.0.0.1:4001"}}, false, host},
      {"letter case", {{"Host", "LOCALHOST:4000"}}, false, host},
      {"trailing space", {{"Host", "localhost:4000 "}}, false, host},
      {"foreign host", {{"Host", "evil.example:4000"}}, false, host},
      {"host before origin", {{"Host", "x"}, {"Origin", "http://evil.example"}}, false, host},
      {"own origin", {{"Host", "127.0.0.1:4000"}, {"Origin", "http://localhost:4000"}}, false, std::nullopt},
      {"empty origin ignored", {{"Host", "127.0.0.1:4000"}, {"Origin", ""}}, false, std::nullopt},
      {"null origin", {{"Host", "127.0.0.1:4000"}, {"Origin", "null"}}, false, origin},
      {"https origin", {{"Host", "127.0.0.1:4000"}, {"Origin", "https://127.0.0.1:4000"}}, false, origin},
      {"foreign origin", {{"Host", "127.0.0.1:4000"}, {"Origin", "http://evil.example"}}, false, origin},
      {"origin before token", {{"Host", "127.0.0.1:4000"}, {"Origin", "null"}}, true, origin},
      {"token ok", {{"Host", "127.0.0.1:4000"}, {"X-Kestrin-Token", TOKEN}}, true, std::nullopt},
      {"token any header case", {{"Host", "127.0.0.1:4000"}, {"x-kestrin-token", TOKEN}}, true, std::nullopt},
      {"token missing", {{"Host", "127.0.0.1:4000"}}, true, token},
      {"token of an earlier start", {{"Host", "127.0.0.1:4000"}, {"X-Kestrin-Token", "old"}}, true, token},
      {"token not checked on GET", {{"Host", "127.0.0.1:4000"}}, false, std::nullopt},
      // A header given twice fails its check, whatever the values.
      {"second host", {{"Host", "127.0.0.1:4000"}, {"Host", "evil"}}, false, host},
      {"same host twice", {{"Host", "127.0.0.1:4000"}, {"host", "127.0.0.1:4000"}}, false, host},
      {"empty origin, then foreign",
       {{"Host", "127.0.0.1:4000"}, {"Origin", ""}, {"Origin", "http://evil.example"}}, false, origin},
      {"own origin twice",
       {{"Host", "127.0.0.1:4000"}, {"Origin", "http://localhost:4000"}, {"Origin", "http://localhost:4000"}}, false,
       origin},
      {"token twice", {{"Host", "127.0.0.1:4000"}, {"X-Kestrin-Token", TOKEN}, {"X-Kestrin-Token", TOKEN}}, true, token},
      {"second token ignored on GET", {{"Host", "127.0.0.1:4000"}, {"X-Kestrin-Token", "a"}, {"X-Kestrin-Token", "b"}},
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing optionals covers both outcomes: a refusal where none is expected fails, and so
    // does a pass where a text is expected.
    EXPECT_EQ(guard_refusal(request_with(c.headers), 4000, TOKEN, c.check_token), c.refusal) << c.what;
  }
}

}  // namespace
}  // namespace kestrin::app::http
