#include "local_ai/client.hpp"

#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "local_ai/description.hpp"
#include "local_ai/failure_messages.hpp"
#include "local_ai/health.hpp"
#include "net/http_reading.hpp"

namespace kestrin::local_ai {
namespace {

std::vector<double> first_embedding(const Json& reply) {
  const char* invalid = "Invalid search embedding";
  const Json* embeddings = json_member(reply, "embeddings", JsonType::array);
  if (!embeddings || embeddings->empty() || !embeddings->front().is_array()) throw InvalidInput(invalid);
  std::vector<double> vector;
  for (const auto& component : embeddings->front()) {
    if (!component.is_number()) throw InvalidInput(invalid);
    vector.push_back(component.get<double>());
  }
  return vector;
}

}  // namespace

Client::Client(std::string address, ClientTimeouts timeouts)
    : address_(std::move(address)), url_(model_server_url(address_)), timeouts_(timeouts) {}

Json Client::request(std::string_view path, const std::optional<Json>& payload,
                     std::chrono::milliseconds timeout) const {
  net::Request http;
  http.url = url_ + std::string(path);
  if (payload) http.body = to_json_text(*payload);
  http.headers = {{"Content-Type", "application/json"}};
  http.timeout = timeout;
  net::Response response;
  try {
    response = net::fetch(http);
  } catch (const IoFailure&) {
    throw ServiceFailure(unavailable_message());
  }
  if (!net::is_success_status(response.status))
    throw ServiceFailure(error_status_message(response.status, response.body));
  return parse_json(response.body);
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

Json Client::describe(const std::filesystem::path& cache) const {
  Json payload = generate_payload(encoded_frames(cache));
  return read_description(request("/api/generate", payload, timeouts_.describe));
}

Embedding Client::embed(const std::string& text, bool query) const {
  if (auto cached = cache_.find(text, query)) return std::move(*cached);
  std::string input = std::string(query ? QUERY_PREFIX : DOCUMENT_PREFIX) + text;
  Json payload{{"model", std::string(EMBED_MODEL)}, {"input", input}, {"keep_alive", "15m"}};
  Embedding embedding = normalize(first_embedding(request("/api/embed", payload, timeouts_.embed)));
  cache_.put(text, query, embedding);
  return embedding;
}

}  // namespace kestrin::local_ai
