/*
 * Builds replies whose body is produced piece by piece, so that a very long or unending answer
 * never has to be held in memory whole. A table of head, repeated unit and tail per path feeds the
 * huge and endless replies, while the trickled one cuts up an answer already made. Each hands a
 * closure to one helper; the closure keeps its own progress between calls, and an empty optional
 * ends the body.
 */
#include "unruly_replies.hpp"

#include <algorithm>
#include <memory>

namespace kestrin::stand_in {
namespace {

constexpr std::size_t PIECE_SIZE = 64 * 1024;

// How an answer of each operation is spelled around its long middle part.
struct Shape {
  std::string head;
  std::string unit;  // repeated
  std::string tail;
};

Shape shape_of(const std::string& path) {
  if (path == "/api/embed") return {R"({"model": "embeddinggemma", "embeddings": [[0.000001)", ", 0.000001", "]]}"};
  if (path == "/api/generate")
    return {R"({"model": "gemma3:4b", "created_at": "2000-01-01T00:00:00Z", "response": ")", "aaaaaaaa",
            R"(", "done": true, "done_reason": "stop"})"};
  if (path == "/api/pull") return {"", "{\"status\": \"pulling manifest\"}\n", ""};
  // Any other path gets a model list.
  return {R"({"models": [{"name": "stand-in:0"})", R"(, {"name": "stand-in:0"})", "]}"};
}

Reply streamed(std::function<std::optional<std::string>()> next_piece) {
  Reply reply;
  reply.kind = Reply::Kind::streamed;
  reply.next_piece = std::move(next_piece);
  return reply;
}

}  // namespace

Reply trickled(Reply reply, std::chrono::milliseconds delay) {
  std::string body = reply.body;
  // Line replies are joined with the line feed each would have been sent with, so the client reads
  // the same bytes.
  for (const auto& line : reply.lines) body += line + "\n";
  auto rest = std::make_shared<std::string>(std::move(body));
  // `at` lives in the closure, hence `mutable`; an empty body ends at the first call.
  Reply slow = streamed([rest, at = std::size_t{0}]() mutable -> std::optional<std::string> {
    if (at >= rest->size()) return std::nullopt;
    return rest->substr(at++, 1);
  });
  slow.status = reply.status;
  slow.content_type = reply.content_type;
  slow.delay = reply.delay;
  slow.piece_delay = delay;
  return slow;
}

Reply huge_reply(const std::string& path, long long bytes) {
  auto shape = std::make_shared<Shape>(shape_of(path));
  // What the middle holds: whole units, then spaces (white space between
  // tokens keeps the JSON valid) to make up the exact size.
  auto left = std::make_shared<long long>(bytes - static_cast<long long>(shape->head.size() + shape->tail.size()));
  auto stage = std::make_shared<int>(0);  // 0 head, 1 middle, 2 tail, 3 done
  return streamed([shape, left, stage]() -> std::optional<std::string> {
    const auto unit = static_cast<long long>(shape->unit.size());
    if (*stage == 0) {
      *stage = 1;
      return shape->head;
    }
    if (*stage == 1 && *left > 0) {
      std::string piece;
      // A piece may pass PIECE_SIZE by less than one unit, since units are never split.
      while (piece.size() < PIECE_SIZE && *left >= unit) {
        piece += shape->unit;
        *left -= unit;
      }
      if (*left < unit) {
        piece.append(static_cast<std::size_t>(std::max(0LL, *left)), ' ');
        *left = 0;
      }
      return piece;
    }
    if (*stage <= 2) {
      *stage = 3;
      return shape->tail;
    }
    return std::nullopt;
  });
}

Reply endless_reply(const std::string& path) {
  auto shape = std::make_shared<Shape>(shape_of(path));
  auto started = std::make_shared<bool>(false);
  // Never returns an empty optional, so the tail goes unsent and the body stays open.
  return streamed([shape, started]() -> std::optional<std::string> {
    if (!*started) {
      *started = true;
      return shape->head;
    }
    std::string piece;
    while (piece.size() < PIECE_SIZE) piece += shape->unit;
    return piece;
  });
}

}  // namespace kestrin::stand_in
