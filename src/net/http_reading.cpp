/*
 * Turns the piecewise delivery of HttpClient::perform into four ways of reading a body. Each
 * function passes perform a sink whose return value decides whether reading goes on. The line and
 * block readers test the status inside the sink, cut a success body up as it arrives, and hand out
 * the remainder once perform has returned.
 */
#include "net/http_reading.hpp"

namespace kestrin::net {

bool is_success_status(long status) { return status >= 200 && status < 300; }

Response fetch(const Request& request, HttpClient& client) {
  Response response;
  response.status = client.perform(request, [&](long, std::string_view piece) {
    response.body.append(piece);
    return true;
  });
  return response;
}

long fetch_status(const Request& request, HttpClient& client) {
  // An empty body never reaches the sink, yet perform still returns its status.
  return client.perform(request, [](long, std::string_view) { return false; });
}

Response fetch_lines(const Request& request, const std::function<bool(std::string_view line)>& on_line,
                     HttpClient& client) {
  Response response;
  std::string pending;  // the start of a line whose end has not arrived yet
  bool stopped = false;
  auto hand_out = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return on_line(line);
  };
  response.status = client.perform(request, [&](long status, std::string_view piece) {
    if (!is_success_status(status)) {
      response.body.append(piece);
      return true;
    }
    // Pieces may split a line anywhere: "a\r" then "\nb" first yields nothing, then "a", and
    // leaves "b" pending.
    pending.append(piece);
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      if (!hand_out(std::string_view(pending).substr(start, end - start))) {
        stopped = true;
        return false;
      }
    }
    pending.erase(0, start);
    return true;
  });
  // A body ending in a line feed leaves nothing pending, so no extra empty line follows.
  if (!stopped && is_success_status(response.status) && !pending.empty()) hand_out(pending);
  return response;
}

Response fetch_blocks(const Request& request, std::size_t block_size, const std::function<void()>& on_start,
                      const std::function<bool(std::string_view block)>& on_block, HttpClient& client) {
  Response response;
  std::string block;
  bool started = false;
  bool stopped = false;
  response.status = client.perform(request, [&](long status, std::string_view piece) {
    if (!is_success_status(status)) {
      response.body.append(piece);
      return true;
    }
    if (!started) {
      started = true;
      on_start();
    }
    while (!piece.empty()) {
      // Needs a block_size above zero, or the piece would never shrink. With 4, pieces of 3 and 6
      // bytes give blocks of 4, 4 and finally 1.
      std::size_t take = std::min(piece.size(), block_size - block.size());
      block.append(piece.substr(0, take));
      piece.remove_prefix(take);
      if (block.size() == block_size) {
        if (!on_block(block)) {
          stopped = true;
          return false;
        }
        block.clear();
      }
    }
    return true;
  });
  if (stopped || !is_success_status(response.status)) return response;
  // The sink never ran for an empty body.
  if (!started) on_start();
  if (!block.empty()) on_block(block);
  return response;
}

}  // namespace kestrin::net
