#include "stand_in.hpp"

#include <algorithm>
#include <stdexcept>

#include "answers.hpp"
#include "base64_decode.hpp"
#include "core/hash.hpp"

namespace kestrin::stand_in {
namespace {

Reply json_reply(int status, const Json& body) {
  Reply reply;
  reply.status = status;
  reply.body = to_json_text(body);
  return reply;
}

Reply error_reply(int status, const std::string& message) { return json_reply(status, Json{{"error", message}}); }

Reply text_reply(int status, std::string text) {
  Reply reply;
  reply.status = status;
  reply.content_type = "text/plain; charset=utf-8";
  reply.body = std::move(text);
  return reply;
}

// The server's own rule: a name without a tag means its "latest" tag.
std::string full_name(const std::string& name) {
  return name.find(':') == std::string::npos ? name + ":latest" : name;
}

bool installed(const Settings& settings, const std::string& name) {
  if (!settings.models) return false;
  return std::any_of(settings.models->begin(), settings.models->end(),
                     [&](const std::string& listed) { return full_name(listed) == full_name(name); });
}

Json tag_entry(const std::string& name) {
  std::string digest = sha256_hex(name);
  return Json{{"name", name},
              {"model", name},
              {"modified_at", "2000-01-01T00:00:00Z"},
              {"size", 1000 + digest.size()},
              {"digest", digest},
              {"details", {{"format", "stand-in"}, {"note", "test stand-in, not a real model"}}}};
}

// Checks the `model` member of a body; the reply to give when it fails.
std::optional<Reply> model_problem(const Settings& settings, const Json& body) {
  if (!body.contains("model") || !body["model"].is_string()) return error_reply(400, "model is required");
  std::string model = body["model"].get<std::string>();
  if (!installed(settings, model))
    return error_reply(404, "model \"" + model + "\" not found, try pulling it first");
  return std::nullopt;
}

}  // namespace

StandIn::StandIn(Settings settings, const std::string& log_file)
    : settings_(std::move(settings)), log_(log_file) {}

Reply StandIn::handle(const std::string& method, const std::string& target,
                      const std::optional<std::string>& content_type, const std::string& body) {
  std::string path = target.substr(0, target.find('?'));
  if (path == "/control") {
    if (method != "POST") return error_reply(405, "method not allowed");
    return control(body);
  }
  log_.write(method, path, content_type, body);

  Settings settings;
  {
    std::lock_guard lock(mutex_);
    settings = settings_;
  }

  struct Operation {
    const char* method;
    const char* path;
  };
  static const Operation operations[] = {
      {"GET", "/api/tags"}, {"POST", "/api/generate"}, {"POST", "/api/embed"}, {"POST", "/api/pull"}};
  auto operation = std::find_if(std::begin(operations), std::end(operations),
                                [&](const Operation& o) { return path == o.path; });
  if (operation == std::end(operations)) {
    if (path == "/" && method == "GET") return text_reply(200, "Kestrin model stand-in is running (not a real model server)");
    return error_reply(404, "not found");
  }
  if (method != operation->method) return error_reply(405, "method not allowed");

  Reply reply;
  if (settings.fails("hang", path)) {
    reply.kind = Reply::Kind::hang;
    return reply;
  }
  if (settings.fails("error-status", path)) {
    reply = text_reply(settings.error_status, settings.error_body);
  } else if (settings.fails("not-json", path)) {
    reply = text_reply(200, "stand-in answer that is not JSON");
  } else if (path == "/api/tags" && settings.tags_reply) {
    reply = json_reply(200, *settings.tags_reply);
  } else if (path == "/api/tags") {
    Json tags = Json::object();
    if (settings.models) {
      tags["models"] = Json::array();
      for (const auto& name : *settings.models) tags["models"].push_back(tag_entry(name));
    }
    reply = json_reply(200, tags);
  } else {
    Json parsed;
    try {
      parsed = parse_json(body);
    } catch (const std::exception&) {
      return error_reply(400, "invalid JSON body");
    }
    if (!parsed.is_object()) return error_reply(400, "body must be a JSON object");
    if (path == "/api/generate") reply = generate(settings, parsed);
    if (path == "/api/embed") reply = embed(settings, parsed);
    if (path == "/api/pull") reply = pull(settings, parsed);
  }
  reply.delay = settings.delay;
  return reply;
}

Reply StandIn::control(const std::string& body) {
  std::lock_guard lock(mutex_);
  Settings changed = settings_;
  try {
    apply_control(changed, parse_json(body));
  } catch (const std::exception& error) {
    return error_reply(400, error.what());
  }
  settings_ = std::move(changed);
  return json_reply(200, Json{{"ok", true}});
}

Reply StandIn::generate(const Settings& settings, const Json& body) const {
  if (auto problem = model_problem(settings, body)) return *problem;
  if (!body.contains("images") || !body["images"].is_array()) return error_reply(400, "images are required");
  std::vector<std::string> frames;
  for (const auto& image : body["images"]) {
    auto bytes = image.is_string() ? decode_base64(image.get<std::string>()) : std::nullopt;
    if (!bytes) return error_reply(400, "illegal base64 data in images");
    frames.push_back(std::move(*bytes));
  }
  if (settings.generate_reply) return json_reply(200, *settings.generate_reply);

  Json answer = settings.answer ? *settings.answer : describe_frames(frames);
  if (answer.is_object() && settings.fails("incomplete-description", "/api/generate")) answer["title"] = "   ";
  if (answer.is_object() && settings.fails("invalid-keywords", "/api/generate"))
    answer["keywords"] = Json::array({"sky", 7});
  return json_reply(200, Json{{"model", body["model"]},
                              {"created_at", "2000-01-01T00:00:00Z"},
                              {"response", to_json_text(answer)},
                              {"done", true},
                              {"done_reason", "stop"}});
}

Reply StandIn::embed(const Settings& settings, const Json& body) const {
  if (auto problem = model_problem(settings, body)) return *problem;
  std::vector<std::string> inputs;
  if (body.contains("input") && body["input"].is_string()) {
    inputs.push_back(body["input"].get<std::string>());
  } else if (body.contains("input") && body["input"].is_array()) {
    for (const auto& input : body["input"]) {
      if (!input.is_string()) return error_reply(400, "input must be text");
      inputs.push_back(input.get<std::string>());
    }
  } else {
    return error_reply(400, "input is required");
  }
  if (settings.embed_reply) return json_reply(200, *settings.embed_reply);

  Json embeddings = Json::array();
  for (const auto& input : inputs) {
    if (settings.fails("embed-zeros", "/api/embed"))
      embeddings.push_back(std::vector<double>(EMBEDDING_DIMENSION, 0.0));
    else
      embeddings.push_back(embedding_of(input));
  }
  // Finite components whose squares overflow a double.
  if (settings.fails("embed-huge", "/api/embed") && !embeddings.empty() && embeddings[0].size() >= 2)
    embeddings[0][0] = embeddings[0][1] = 1e308;
  // JSON has no NaN and no infinity; some writers still put them out, as the
  // bare word NaN or as a number too large for a double.
  const char* special = settings.fails("embed-nan", "/api/embed")        ? "NaN"
                        : settings.fails("embed-overflow", "/api/embed") ? "1e999"
                                                                         : nullptr;
  if (special && !embeddings.empty() && !embeddings[0].empty()) embeddings[0][0] = "@special@";
  Reply reply = json_reply(200, Json{{"model", body["model"]}, {"embeddings", embeddings}});
  if (special) {
    auto at = reply.body.find("\"@special@\"");
    if (at != std::string::npos) reply.body.replace(at, 11, special);
  }
  return reply;
}

Reply StandIn::pull(const Settings& settings, const Json& body) {
  if (!body.contains("model") || !body["model"].is_string()) return error_reply(400, "model is required");
  std::string model = body["model"].get<std::string>();
  std::string digest = "sha256:" + sha256_hex(full_name(model));
  long long total = 1000000 + static_cast<long long>(std::stoull(digest.substr(7, 6), nullptr, 16));

  Reply reply;
  reply.kind = Reply::Kind::lines;
  reply.content_type = "application/x-ndjson";
  reply.line_delay = settings.pull_delay;
  reply.lines.push_back(to_json_text(Json{{"status", "pulling manifest"}}));
  std::string layer = "pulling " + digest.substr(7, 12);
  // The first progress line of a layer comes without `completed`.
  reply.lines.push_back(to_json_text(Json{{"status", layer}, {"digest", digest}, {"total", total}}));
  for (int quarter = 1; quarter <= 4; ++quarter) {
    if (quarter == 3 && settings.fails("pull-error", "/api/pull")) {
      reply.lines.push_back(to_json_text(Json{{"error", settings.pull_error}}));
      return reply;
    }
    reply.lines.push_back(to_json_text(
        Json{{"status", layer}, {"digest", digest}, {"total", total}, {"completed", total * quarter / 4}}));
  }
  for (const char* status : {"verifying sha256 digest", "writing manifest", "success"})
    reply.lines.push_back(to_json_text(Json{{"status", status}}));
  reply.before_last = [this, model] { add_model(full_name(model)); };
  return reply;
}

void StandIn::add_model(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!settings_.models) settings_.models.emplace();
  if (!installed(settings_, name)) settings_.models->push_back(name);
}

}  // namespace kestrin::stand_in
