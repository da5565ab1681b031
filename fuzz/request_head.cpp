// The request head as it arrives in pieces: the scanner, the parser, and what
// the dispatch reads from a parsed head (guard, body length).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/http/body_length.hpp"
#include "app/http/guard.hpp"
#include "app/http/request.hpp"
#include "core/errors.hpp"

using namespace kestrin;
using namespace kestrin::app::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the size of the pieces the bytes arrive in.
  std::size_t piece = data[0] % 16 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr std::size_t limit = 4096;
  HeadScanner scanner(limit);
  HeadScanner::State state = HeadScanner::State::incomplete;
  for (std::size_t end = 0; state == HeadScanner::State::incomplete && end < bytes.size();) {
    end = std::min(end + piece, bytes.size());
    state = scanner.scan(bytes.substr(0, end));
  }
  if (state == HeadScanner::State::complete) {
    if (scanner.length() > limit || scanner.length() > bytes.size()) std::abort();
    if (bytes.substr(scanner.length() - 4, 4) != "\r\n\r\n") std::abort();
  }
  // The parser is given the complete head, and any text at all.
  for (std::string_view head : {state == HeadScanner::State::complete ? bytes.substr(0, scanner.length()) : bytes,
                                bytes}) {
    HeadParse parsed = parse_request_head(head);
    if (!parsed.request) continue;
    guard_refusal(*parsed.request, 4000, "token", true);
    try {
      if (announced_body_length(*parsed.request, 20000) > 20000) std::abort();
    } catch (const InvalidInput&) {
    }
  }
  return 0;
}
