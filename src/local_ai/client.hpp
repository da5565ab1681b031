#pragma once
// The program's client of the private model server: readiness, clip
// descriptions, embeddings. Safe to share between threads.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/manual_reset_event.hpp"
#include "local_ai/embedding.hpp"
#include "local_ai/embedding_cache.hpp"
#include "local_ai/model_server.hpp"

namespace kestrin::local_ai {

inline constexpr std::string_view QUERY_PREFIX = "task: search result | query: ";
inline constexpr std::string_view DOCUMENT_PREFIX = "title: Footage | text: ";

inline constexpr std::chrono::milliseconds DEFAULT_TIMEOUT = std::chrono::seconds(120);

// No embedding model gives longer vectors; a reply with more numbers is
// refused before it is stored anywhere.
inline constexpr std::size_t EMBEDDING_LENGTH_LIMIT = 8192;

// How long a whole exchange may last, per kind of call.
struct ClientTimeouts {
  std::chrono::milliseconds health = std::chrono::seconds(2);
  std::chrono::milliseconds describe = std::chrono::seconds(240);
  std::chrono::milliseconds embed = DEFAULT_TIMEOUT;
};

class Client {
 public:
  // address is "host:port" of the model server.
  explicit Client(std::string address = model_server_address(), ClientTimeouts timeouts = {});

  const std::string& address() const { return address_; }

  // GET path without a payload, POST with the payload as JSON text; returns
  // the reply decoded from JSON. The time-out bounds the whole exchange. Fails
  // with ServiceFailure "Local AI returned <status>: <what went wrong>" on an
  // error status (RequestRefused for 400, the server refusing this request's
  // input), with ServiceFailure "Local AI is unavailable. Run <the setup
  // command> or restart Kestrin." when the server cannot be reached or the
  // exchange runs past the time-out, with ServiceFailure when the reply is
  // larger than REPLY_LIMIT_BYTES, with InvalidInput carrying the JSON
  // reader's message when the reply is not JSON, and with net::Abandoned as
  // soon as `abandon_when` is set.
  Json request(std::string_view path, const std::optional<Json>& payload = std::nullopt,
               std::chrono::milliseconds timeout = DEFAULT_TIMEOUT,
               const ManualResetEvent* abandon_when = nullptr) const;

  // The health result; a server that is down or answers with an error status
  // gives the unreachable shape instead of a failure.
  Json health() const;

  // The clip description of the five frames in a clip cache folder; the
  // request is abandoned when `abandon_when` is set.
  Json describe(const std::filesystem::path& cache, const ManualResetEvent* abandon_when = nullptr) const;

  // The embedding of a text, as a search query or as a clip's search text.
  // Answered from the cache when the pair was asked recently; a failed call
  // leaves nothing in it. A reply without a list of numbers in
  // `embeddings` fails with InvalidInput "Invalid search embedding", one of
  // more than EMBEDDING_LENGTH_LIMIT numbers with ServiceFailure. The request
  // is abandoned when `abandon_when` is set.
  Embedding embed(const std::string& text, bool query = false, const ManualResetEvent* abandon_when = nullptr) const;

 private:
  std::string address_;
  std::string url_;
  ClientTimeouts timeouts_;
  mutable EmbeddingCache cache_;  // guarded by its own lock, never held during a request
};

}  // namespace kestrin::local_ai
