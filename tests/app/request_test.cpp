/*
 * Covers the two steps that turn received bytes into a request. HeadScanner looks at a growing
 * buffer and reports whether a head is complete, unfinished, empty, malformed or too long.
 * parse_request_head() takes the text of a head and gives either a request or a refusal status.
 * The scanner keeps its position between calls, so a test uses a new one for each input.
 */
#include "app/http/request.hpp"

#include <gtest/gtest.h>

namespace kestrin::app::http {
namespace {

TEST(RequestHead, ReadsRequestLineAndHeaders) {
  HeadParse parsed = parse_request_head(
      "POST /api/scan?x=1 HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Type:  application/json\r\nX-Long: a\r\n b\r\n\r\n");
  ASSERT_TRUE(parsed.request);
  EXPECT_EQ(parsed.request->method, "POST");
  EXPECT_EQ(parsed.request->target, "/api/scan?x=1");
  EXPECT_EQ(parsed.request->header("content-type"), "application/json");
  EXPECT_EQ(parsed.request->header("X-Long"), "a b");
  EXPECT_EQ(parsed.request->header("Missing"), std::nullopt);
}

TEST(RequestHead, RefusesWhatIsNotHttp) {
  struct Case { std::string head; int status; };  // 0: a request
  // A well-formed version that is not supported, such as 2.0 or 0.9, gets 505, while one of the
  // wrong shape gets 400. An unsupported method and any of the Transfer-Encoding values here get
  // 501. In header names, a space before the colon, an empty name and a bracket are refused with
  // 400.
  const Case cases[] = {
      {"PUT / HTTP/1.1\r\n\r\n", 501},
      {"get / HTTP/1.1\r\n\r\n", 501},
      {"HEAD / HTTP/1.0\r\n\r\n", 501},
      {"GET /\r\n\r\n", 400},
      {"GET / HTTP/1.1 extra\r\n\r\n", 400},
      {"GET / FTP/1.0\r\n\r\n", 400},
      {"GET / HTTP/x.y\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\n\r\n", 505},
      {"GET / HTTP/0.9\r\n\r\n", 505},
      {"GET /api/state HTTP/99999999999.1\r\n\r\n", 400},
      // One digit each side of the dot, nothing more.
      {"GET / HTTP/1.99999\r\n\r\n", 400},
      {"GET / HTTP/01.1\r\n\r\n", 400},
      {"GET / HTTP/1.0\r\n\r\n", 0},
      {"GET / HTTP/1.\r\n\r\n", 400},
      {"GET / HTTP/.1\r\n\r\n", 400},
      {"GET / HTTP/1.1x\r\n\r\n", 400},
      {"GET / HTTP/+1.1\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n: x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHo(st: x\r\n\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
      {"GET / HTTP/1.1\r\ntransfer-encoding: identity\r\n\r\n", 501},
      {"GET / HTTP/1.1\r\nno colon here\r\n\r\n", 400},
      {"GET " + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n", 414},
  };
  for (const auto& c : cases) {
    HeadParse parsed = parse_request_head(c.head);
    // One table serves both outcomes: status 0 demands a request, any other status demands that
    // there is none.
    EXPECT_EQ(parsed.request.has_value(), c.status == 0) << c.head.substr(0, 40);
    EXPECT_EQ(parsed.refusal_status, c.status) << c.head.substr(0, 40);
  }
  std::string many = "GET / HTTP/1.1\r\n";
  // Builds 101 short headers, so it is their number and not their size that leads to 431.
  for (int i = 0; i < 101; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  EXPECT_EQ(parse_request_head(many + "\r\n").refusal_status, 431);
}

TEST(RequestHead, CountsHeadersOfOneNameWithoutLetterCase) {
  HeadParse parsed = parse_request_head("GET / HTTP/1.1\r\nOrigin: \r\norigin: http://evil\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(parsed.request);
  EXPECT_EQ(parsed.request->header_count("ORIGIN"), 2u);
  EXPECT_EQ(parsed.request->header_count("Host"), 1u);
  EXPECT_EQ(parsed.request->header_count("Content-Length"), 0u);
  // header() gives the first match, here an empty value, and says nothing of the second Origin.
  // Code that must not accept duplicates has to ask header_count() as well.
  EXPECT_EQ(parsed.request->header("Origin"), "");
}

// The scanner is fed the growing buffer, as the connection reads it.
HeadScanner::State scan_in_pieces(HeadScanner& scanner, const std::string& bytes, size_t piece) {
  HeadScanner::State state = HeadScanner::State::incomplete;
  // Each round passes a longer prefix of the same bytes, not just the new piece. For 27 bytes in
  // pieces of 3 the ends are 3, 6 and so on to 27; std::min keeps the last one inside the text.
  for (size_t end = std::min(piece, bytes.size());; end = std::min(end + piece, bytes.size())) {
    state = scanner.scan(std::string_view(bytes).substr(0, end));
    // Stops at the first final state, or with "incomplete" once there are no more bytes.
    if (state != HeadScanner::State::incomplete || end == bytes.size()) return state;
  }
}

TEST(HeadScanner, FindsTheEndOfTheHeadWhateverPiecesItArrivesIn) {
  using State = HeadScanner::State;
  const std::string head = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    State state;
    size_t length;  // for a complete head
  };
  // Malformed inputs are reported as such even where no empty line follows. The case with a NUL
  // states its length, because conversion from a plain literal would stop at the NUL.
  const Case cases[] = {
      {"complete", head, State::complete, head.size()},
      {"body bytes follow", head + "{\"a\": 1}", State::complete, head.size()},
      {"not yet ended", "GET / HTTP/1.1\r\nHost: a\r\n", State::incomplete, 0},
      {"ends in a CR that may get its LF", "GET / HTTP/1.1\r", State::incomplete, 0},
      {"empty request line", "\r\n", State::empty, 0},
      {"bare LF line ends", "GET / HTTP/1.1\nHost: a\n\n", State::malformed, 0},
      {"LF CR LF", "GET / HTTP/1.1\r\nHost: a\n\r\n", State::malformed, 0},
      {"bare CRs", "GET / HTTP/1.1\r\r", State::malformed, 0},
      {"CR inside a line", "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n", State::malformed, 0},
      {"NUL", std::string("GET / HTTP/1.1\r\nHost: a\0\r\n\r\n", 29), State::malformed, 0},
      {"a lone LF first", "\n", State::malformed, 0},
  };
  // Pieces of one byte split each CR LF pair, pieces of three cut at shifting places, and 4096
  // delivers the input whole.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
    for (const auto& c : cases) {
      HeadScanner scanner(1024);
      EXPECT_EQ(scan_in_pieces(scanner, c.bytes, piece), c.state) << c.what << ", pieces of " << piece;
      // The length is compared only for a complete head; the zeros in the other rows are fillers.
      if (c.state == State::complete) {
        EXPECT_EQ(scanner.length(), c.length) << c.what;
      }
    }
  }
}

TEST(HeadScanner, HeadsOverTheLimitAreTooLong) {
  using State = HeadScanner::State;
  const std::string start = "GET / HTTP/1.1\r\nX-Fill: ";
  // Exactly at the limit, the empty line included: still a head.
  std::string fits = start + std::string(100 - start.size() - 4, 'a') + "\r\n\r\n";
  // The 24 bytes of start, 72 of fill and 4 of line ends make exactly 100, so the limit itself is
  // allowed.
  HeadScanner exact(100);
  EXPECT_EQ(exact.scan(fits), State::complete);
  HeadScanner over(99);
  EXPECT_EQ(over.scan(fits), State::too_long);
  // The request line had already ended when the limit was passed, so the headers are to blame.
  EXPECT_FALSE(over.request_line_too_long());
  HeadScanner long_line(99);
  // 205 bytes without a line end: the limit falls inside the request line, and the scanner reports
  // that separately.
  EXPECT_EQ(long_line.scan("GET /" + std::string(200, 'a')), State::too_long);
  EXPECT_TRUE(long_line.request_line_too_long());
  // Fed a byte at a time, the scanner looks at each byte once.
  HeadScanner slow(64 * 1024);
  std::string endless = start;
  // Scanning from the start on each call would mean about two billion byte reads before the 64 KiB
  // limit. The bound on i ends the loop even if the limit is never reported.
  for (size_t i = 0; i < 70 * 1024 && slow.scan(endless) == State::incomplete; ++i) endless += 'a';
  // Scanning again after the limit was passed gives the same answer.
  EXPECT_EQ(slow.scan(endless), State::too_long);
}

TEST(RequestHead, EmptyRequestLineGetsNoAnswer) {
  HeadParse parsed = parse_request_head("\r\n");
  EXPECT_FALSE(parsed.request);
  EXPECT_EQ(parsed.refusal_status, 0);
}

}  // namespace
}  // namespace kestrin::app::http
