/*
 * Sends JSON requests to the model server and turns the replies into health results, clip
 * descriptions and embeddings. health(), describe() and embed() all go through request(), which
 * bounds an exchange in time and size and sorts its failures into exception types. describe() and
 * embed() let the caller abandon the exchange through an event; health() does not. The embedding
 * cache is the one member that changes after construction: it is consulted before a request and
 * filled after a usable reply.
 */
#include "local_ai/client.hpp"

#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "local_ai/description.hpp"
#include "local_ai/failure_messages.hpp"
#include "local_ai/health.hpp"
#include "net/http_reading.hpp"

namespace kestrin::local_ai {
namespace {

constexpr long BAD_REQUEST = 400;

std::vector<double> first_embedding(const Json& reply) {
  const char* invalid = "Invalid search embedding";
  const Json* embeddings = json_member(reply, "embeddings", JsonType::array);
  if (!embeddings || embeddings->empty() || !embeddings->front().is_array()) throw InvalidInput(invalid);
  // A model that answers with more numbers than any embedding model has is
  // broken for every text, not for this one.
  if (embeddings->front().size() > EMBEDDING_LENGTH_LIMIT)
    throw ServiceFailure("Local AI returned an embedding of " + std::to_string(embeddings->front().size()) +
                         " numbers, more than the " + std::to_string(EMBEDDING_LENGTH_LIMIT) +
                         " any embedding model gives. Check the embedding model.");
  std::vector<double> vector;
  for (const auto& component : embeddings->front()) {
    if (!component.is_number()) throw InvalidInput(invalid);
    vector.push_back(component.get<double>());
  }
  return vector;
}

}  // namespace

// url_ is built from the member, because the parameter has been moved from by then; this relies on
// address_ being declared before url_.
Client::Client(std::string address, ClientTimeouts timeouts)
    : address_(std::move(address)), url_(model_server_url(address_)), timeouts_(timeouts) {}

Json Client::request(std::string_view path, const std::optional<Json>& payload, std::chrono::milliseconds timeout,
                     const ManualResetEvent* abandon_when) const {
  net::Request http;
  http.url = url_ + std::string(path);
  if (payload) http.body = to_json_text(*payload);
  http.headers = {{"Content-Type", "application/json"}};
  // However the bytes arrive, the exchange ends at its time-out.
  http.timeout = timeout;
  http.exchange_limit = timeout;
  http.abandon_when = abandon_when;
  std::string body;
  bool oversized = false;
  long status = 0;
  try {
    status = net::system_http_client().perform(http, [&](long, std::string_view piece) {
      // Measured before appending, so the body never grows past the limit; returning false ends
      // the transfer.
      if (body.size() + piece.size() > REPLY_LIMIT_BYTES) {
        oversized = true;
        return false;
      }
      body.append(piece);
      return true;
    });
  } catch (const net::Abandoned&) {
    // Passed on unchanged, ahead of the handler that reports an unreachable server.
    throw;
  } catch (const IoFailure&) {
    throw ServiceFailure(unavailable_message());
  }
  // Comes before the status checks and the parser, since the body is incomplete at this point.
  if (oversized) throw ServiceFailure(oversized_reply_message());
  if (status == BAD_REQUEST) throw RequestRefused(error_status_message(status, body));
  if (!net::is_success_status(status)) throw ServiceFailure(error_status_message(status, body));
  return parse_json(body);
}

Json Client::health() const {
  Json tags;
  try {
    tags = request("/api/tags", std::nullopt, timeouts_.health);
  } catch (const ServiceFailure& failure) {
    return unreachable_health(failure.what());
  }
  return health_from_tags(tags);
}

Json Client::describe(const std::filesystem::path& cache, const ManualResetEvent* abandon_when) const {
  Json payload = generate_payload(encoded_frames(cache));
  return read_description(request("/api/generate", payload, timeouts_.describe, abandon_when));
}

Embedding Client::embed(const std::string& text, bool query, const ManualResetEvent* abandon_when) const {
  // The query flag is part of the key, because the same text gets a different prefix, and so a
  // different vector, in each role.
  if (auto cached = cache_.find(text, query)) return std::move(*cached);
  std::string input = std::string(query ? QUERY_PREFIX : DOCUMENT_PREFIX) + text;
  Json payload{{"model", std::string(EMBED_MODEL)}, {"input", input}, {"keep_alive", "15m"}};
  // A reply that first_embedding refuses throws here, before put() is reached. Two threads that
  // miss the same text at once each send their own request.
  Embedding embedding = normalize(first_embedding(request("/api/embed", payload, timeouts_.embed, abandon_when)));
  cache_.put(text, query, embedding);
  return embedding;
}

}  // namespace kestrin::local_ai
