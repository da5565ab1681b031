#pragma once
// The stand-in's answers to each request, apart from the network.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "request_log.hpp"
#include "settings.hpp"

namespace kestrin::stand_in {

struct Reply {
  // complete: one body; lines: each line sent on its own; hang: nothing is
  // ever sent; streamed: the pieces of `next_piece` until it gives nothing,
  // the connection closing the body.
  enum class Kind { complete, lines, hang, streamed };
  Kind kind = Kind::complete;
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;                         // complete replies
  std::vector<std::string> lines;           // line replies, each sent with a line feed
  std::chrono::milliseconds delay{0};       // before the answer; ends early when the client closes
  std::chrono::milliseconds line_delay{0};  // before each line
  // Run once every earlier line was sent, before the last (or, for a
  // complete reply, once its delay has passed): a pull has installed its
  // model by the time it says "success".
  std::function<void()> before_last;
  std::function<std::optional<std::string>()> next_piece;  // streamed replies
  std::chrono::milliseconds piece_delay{0};                // before each piece
};

class StandIn {
 public:
  StandIn(Settings settings, const std::string& log_file);

  Reply handle(const std::string& method, const std::string& target,
               const std::optional<std::string>& content_type, const std::string& body);

  // Counted by AnswerInProgress.
  void answer_begins() { ++answering_; }
  void answer_ends() { --answering_; }

 private:
  Reply control(const std::string& body);
  Reply generate(const Settings& settings, const Json& body) const;
  Reply embed(const Settings& settings, const Json& body) const;
  Reply pull(const Settings& settings, const Json& body);
  // The answer of an operation to a request whose body is a JSON object.
  Reply operation(const Settings& settings, const std::string& path, const Json& body);
  void add_model(const std::string& name);

  std::mutex mutex_;
  Settings settings_;  // guarded by mutex_
  RequestLog log_;
  // The answers being waited on or sent, on any connection; atomic, read by
  // GET /control.
  std::atomic<int> answering_{0};
};

// Counts one answer from the end of its request until it is sent or its
// client has gone.
class AnswerInProgress {
 public:
  explicit AnswerInProgress(StandIn& stand_in) : stand_in_(stand_in) { stand_in_.answer_begins(); }
  ~AnswerInProgress() { stand_in_.answer_ends(); }
  AnswerInProgress(const AnswerInProgress&) = delete;
  AnswerInProgress& operator=(const AnswerInProgress&) = delete;

 private:
  StandIn& stand_in_;
};

}  // namespace kestrin::stand_in
