#pragma once
// The ways a body is read: whole, not at all, line by line or in blocks.
// Every function fails like HttpClient::perform.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "net/http_client.hpp"

namespace kestrin::net {

struct Response {
  long status = 0;
  // The whole body; for the line and block readers only that of an error status.
  std::string body;
};

bool is_success_status(long status);

// Reads the whole body.
Response fetch(const Request& request, HttpClient& client = system_http_client());

// Returns the status as soon as it has arrived and closes the connection
// without reading the body (a liveness probe).
long fetch_status(const Request& request, HttpClient& client = system_http_client());

// On a success status, hands each line of the body (without its line ending,
// "\n" or "\r\n") to on_line as it arrives; on_line returns false to stop
// reading there. The last line counts even without a line feed. On an error
// status the body is collected in the response instead.
Response fetch_lines(const Request& request, const std::function<bool(std::string_view line)>& on_line,
                     HttpClient& client = system_http_client());

// On a success status, hands the body to on_block in blocks of exactly
// `block_size` bytes, the last one shorter; on_block returns false to stop.
// on_start runs once, when the first bytes of a success answer (or its end,
// for an empty body) have arrived, before any block. On an error status the
// body is collected in the response instead and neither is called.
Response fetch_blocks(const Request& request, std::size_t block_size, const std::function<void()>& on_start,
                      const std::function<bool(std::string_view block)>& on_block,
                      HttpClient& client = system_http_client());

}  // namespace kestrin::net
