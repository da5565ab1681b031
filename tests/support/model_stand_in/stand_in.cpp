/*
 * Turns one request into a Reply, which Connection then sends. StandIn::handle logs the request,
 * copies the settings under the mutex and works from that copy, so a control change affects later
 * requests and not one already being answered. Failure modes that ignore the request's content
 * come first, then the operations with their checks, and last the changes to size and pace.
 * Nothing here sleeps: pauses are written into the Reply as delays, and a pull adds its model
 * through a callback that Connection runs just before the end of the answer.
 */
#include "stand_in.hpp"

#include <algorithm>
#include <stdexcept>

#include "answers.hpp"
#include "base64_decode.hpp"
#include "core/hash.hpp"
#include "request_checks.hpp"
#include "unruly_replies.hpp"

namespace kestrin::stand_in {
namespace {

// Sets only the status and body; the kind and content type stay at Reply's defaults.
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
  // Both names are completed first, so "embeddinggemma" matches "embeddinggemma:latest".
  return std::any_of(settings.models->begin(), settings.models->end(),
                     [&](const std::string& listed) { return full_name(listed) == full_name(name); });
}

Json tag_entry(const std::string& name) {
  // The digest depends on the name alone, so it is the same on each run. Its 64 hex digits make
  // the size below 1,064 for all models.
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
  // Handled before the log and the failure modes, so control requests leave no log line and still
  // work while all operations are told to fail.
  if (path == "/control") {
    if (method == "GET") return json_reply(200, Json{{"answering", answering_.load()}});
    if (method != "POST") return error_reply(405, "method not allowed");
    return control(body);
  }
  log_.write(method, path, content_type, body);

  Settings settings;
  {
    // The lock covers the copy only; holding it longer would make requests wait for each other's
    // decoding and hashing.
    std::lock_guard lock(mutex_);
    settings = settings_;
  }

  struct Operation {
    const char* method;
    const char* path;
  };
  static const Operation operations[] = {
      {"GET", "/api/tags"}, {"POST", "/api/generate"}, {"POST", "/api/embed"}, {"POST", "/api/pull"}};
  // The path is matched before the method, so a known path with the wrong method gets 405 and an
  // unknown path 404, whatever failure mode is set.
  auto known = std::find_if(std::begin(operations), std::end(operations),
                            [&](const Operation& o) { return path == o.path; });
  if (known == std::end(operations)) {
    if (path == "/" && method == "GET") return text_reply(200, "Kestrin model stand-in is running (not a real model server)");
    return error_reply(404, "not found");
  }
  if (method != known->method) return error_reply(405, "method not allowed");

  Reply reply;
  // Comes before the body is parsed, so a malformed request hangs as well. The early return also
  // skips the general delay.
  if (settings.fails("hang", path)) {
    reply.kind = Reply::Kind::hang;
    return reply;
  }
  if (settings.fails("error-status", path)) {
    reply = settings.error_format == "text" ? text_reply(settings.error_status, settings.error_body)
                                            : error_reply(settings.error_status, settings.error_body);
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
      // This return and the next leave handle at once, without the trickle or the general delay.
      // Refusals that come from operation get both.
      return error_reply(400, body.empty() ? "missing request body" : "invalid character in request body");
    }
    if (!parsed.is_object()) return error_reply(400, "json: cannot unmarshal into a request object");
    reply = operation(settings, path, parsed);
  }
  // The answer as it would be, then spoilt in size or pace when asked to.
  if (reply.status == 200 && settings.fails("huge-reply", path)) reply = huge_reply(path, settings.huge_bytes);
  // A refusal keeps its own status and text. Replacing a pull's answer also drops its before_last
  // callback, so that pull adds no model.
  if (reply.status == 200 && settings.fails("endless", path)) reply = endless_reply(path);
  // There is no status test here, so error answers are trickled too.
  if (settings.fails("trickle", path)) reply = trickled(std::move(reply), settings.trickle_delay);
  // Added rather than assigned, because a single-answer pull already carries the time its progress
  // lines would have taken.
  reply.delay += settings.delay;
  return reply;
}

Reply StandIn::operation(const Settings& settings, const std::string& path, const Json& body) {
  // The fields every operation reads are checked before anything else.
  if (path != "/api/pull")
    if (auto problem = keep_alive_problem(body)) return error_reply(400, *problem);
  if (path == "/api/generate") {
    // Both checks run while the list is built; when both fields are wrong, the stream fault is the
    // one reported.
    for (auto problem : {stream_problem(body, "GenerateRequest"), format_problem(body)})
      if (problem) return error_reply(400, *problem);
    return generate(settings, body);
  }
  if (path == "/api/embed") {
    if (auto problem = dimensions_problem(body)) return error_reply(400, *problem);
    return embed(settings, body);
  }
  if (auto problem = stream_problem(body, "PullRequest")) return error_reply(400, *problem);
  return pull(settings, body);
}

Reply StandIn::control(const std::string& body) {
  std::lock_guard lock(mutex_);
  // Changes go to a copy, so a control object with one bad member changes nothing. The lock is
  // held from this copy to the move back, or a model added by a finishing pull in between would be
  // lost.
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
    // Anything that is not a string takes the same path as bad Base64. The first bad image ends
    // the request.
    auto bytes = image.is_string() ? decode_base64(image.get<std::string>()) : std::nullopt;
    if (!bytes) return error_reply(400, "illegal base64 data in images");
    if (!is_usable_image(*bytes)) return error_reply(400, "image: unknown format");
    frames.push_back(std::move(*bytes));
  }
  // Placed after the checks, so a replaced reply still needs a valid request. It is sent as one
  // JSON body even when the client asked for a stream.
  if (settings.generate_reply) return json_reply(200, *settings.generate_reply);

  Json answer = settings.answer ? *settings.answer : describe_frames(frames);
  // A replacement answer may be any JSON value, and setting a member by name on a list or number
  // would throw, so only objects are spoilt.
  if (answer.is_object() && settings.fails("incomplete-description", "/api/generate")) answer["title"] = "   ";
  if (answer.is_object() && settings.fails("invalid-keywords", "/api/generate"))
    answer["keywords"] = Json::array({"sky", 7});
  std::string response = to_json_text(answer);
  std::string done_reason = "stop";
  // The model's output limit reached half-way through the description.
  if (settings.fails("cut-off", "/api/generate")) {
    // Half of an object's text lacks the closing brace, so it does not parse; done_reason "length"
    // tells the client why.
    response.resize(response.size() / 2);
    done_reason = "length";
  }
  const Json head{{"model", body["model"]}, {"created_at", "2000-01-01T00:00:00Z"}};
  if (wants_single_answer(body)) {
    Json whole = head;
    whole["response"] = response;
    whole["done"] = true;
    whole["done_reason"] = done_reason;
    return json_reply(200, whole);
  }
  // Without "stream": false the server streams the answer as it is generated.
  Reply reply;
  reply.kind = Reply::Kind::lines;
  reply.content_type = "application/x-ndjson";
  constexpr size_t PIECE = 16;
  // A response of 40 bytes gives pieces of 16, 16 and 8, then the closing line below.
  for (size_t at = 0; at < response.size(); at += PIECE) {
    Json line = head;
    line["response"] = response.substr(at, PIECE);
    line["done"] = false;
    reply.lines.push_back(to_json_text(line));
  }
  // The closing line carries no text, only the end mark and the reason. A cut-off answer ends with
  // it too, so "done" alone does not mean the description is whole.
  Json last = head;
  last["response"] = "";
  last["done"] = true;
  last["done_reason"] = done_reason;
  reply.lines.push_back(to_json_text(last));
  return reply;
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
  // A vector the model computed as NaN cannot be written as JSON.
  if (settings.fails("embed-nan", "/api/embed"))
    return error_reply(400, "failed to encode response: json: unsupported value: NaN");

  // The model's own dimension unless fewer are asked for.
  size_t dimensions = EMBEDDING_DIMENSION;
  // Zero and negative counts leave the model's own dimension, and min cuts a larger count down to
  // it.
  if (body.contains("dimensions") && body["dimensions"].is_number_integer() && body["dimensions"].get<long long>() > 0)
    dimensions = std::min<size_t>(EMBEDDING_DIMENSION, body["dimensions"].get<size_t>());
  Json embeddings = Json::array();
  // One vector for each input, in the same order; an empty input list gives an empty list, which
  // the failure modes below must allow for.
  for (const auto& input : inputs) {
    if (settings.fails("embed-zeros", "/api/embed"))
      embeddings.push_back(std::vector<double>(dimensions, 0.0));
    else
      embeddings.push_back(embedding_of(input, dimensions));
  }
  // Finite components whose squares overflow a double.
  if (settings.fails("embed-huge", "/api/embed") && !embeddings.empty() && embeddings[0].size() >= 2)
    embeddings[0][0] = embeddings[0][1] = 1e308;
  // A number too large for a double, which some writers still put out.
  bool overflow = settings.fails("embed-overflow", "/api/embed") && !embeddings.empty() && !embeddings[0].empty();
  // 1e999 is beyond the range of a double, so the Json value cannot hold it. A text goes in its
  // place and is swapped once the body has been written.
  if (overflow) embeddings[0][0] = "@special@";
  Reply reply = json_reply(200, Json{{"model", body["model"]}, {"embeddings", embeddings}});
  if (overflow) {
    auto at = reply.body.find("\"@special@\"");
    // The 11 characters are the nine of the text and its two quotes, so a bare number remains.
    if (at != std::string::npos) reply.body.replace(at, 11, "1e999");
  }
  return reply;
}

Reply StandIn::pull(const Settings& settings, const Json& body) {
  if (!body.contains("model") || !body["model"].is_string()) return error_reply(400, "model is required");
  std::string model = body["model"].get<std::string>();
  std::string digest = "sha256:" + sha256_hex(full_name(model));
  // Skips the seven characters of "sha256:" and reads six hex digits, at most 16,777,215, so the
  // total lies between 1,000,000 and 17,777,215 and is the same for each pull of a name.
  long long total = 1000000 + static_cast<long long>(std::stoull(digest.substr(7, 6), nullptr, 16));

  Reply reply;
  reply.kind = Reply::Kind::lines;
  reply.content_type = "application/x-ndjson";
  reply.line_delay = settings.pull_delay;
  reply.lines.push_back(to_json_text(Json{{"status", "pulling manifest"}}));
  // The registry has no manifest for a name it does not know.
  const bool known = std::any_of(settings.registry.begin(), settings.registry.end(),
                                 [&](const std::string& name) { return full_name(name) == full_name(model); });
  if (!known) {
    reply.lines.push_back(to_json_text(Json{{"error", "pull model manifest: file does not exist"}}));
  } else {
    std::string layer = "pulling " + digest.substr(7, 12);
    // The first progress line of a layer comes without `completed`.
    reply.lines.push_back(to_json_text(Json{{"status", layer}, {"digest", digest}, {"total", total}}));
    // Multiplying before dividing makes the last line reach the total exactly: 1,000,003 gives
    // 250,000, 500,001, 750,002 and 1,000,003.
    for (int quarter = 1; quarter <= 4; ++quarter) {
      // The error replaces the third quarter, so a client has seen half of the layer arrive before
      // the pull breaks off.
      if (quarter == 3 && settings.fails("pull-error", "/api/pull")) {
        reply.lines.push_back(to_json_text(Json{{"error", settings.pull_error}}));
        break;
      }
      reply.lines.push_back(to_json_text(
          Json{{"status", layer}, {"digest", digest}, {"total", total}, {"completed", total * quarter / 4}}));
    }
  }
  // An unknown name and an interrupted pull both end on an error line, so the last line tells
  // whether the pull failed.
  const bool failed = parse_json(reply.lines.back()).contains("error");
  if (!failed) {
    for (const char* status : {"verifying sha256 digest", "writing manifest", "success"})
      reply.lines.push_back(to_json_text(Json{{"status", status}}));
    // Runs just before "success" is written, so a client that has read it finds the model in the
    // list, and one that leaves earlier adds nothing. The callback holds this, so the StandIn must
    // outlive the reply. It also takes the mutex, so it must not be run with the mutex held.
    reply.before_last = [this, model] { add_model(full_name(model)); };
  }
  if (!wants_single_answer(body)) return reply;
  // Asked for one answer, the server waits for the whole pull and sends its
  // last event; a failure is an error status then.
  Json last = parse_json(reply.lines.back());
  // A streamed failure keeps status 200 and shows only in its last line; here it becomes a 500.
  Reply single = last.contains("error") ? error_reply(500, last["error"].get<std::string>()) : json_reply(200, last);
  // A complete pull has nine lines, so the default 20 ms gives a wait of 8 x 20 = 160 ms.
  single.delay = settings.pull_delay * static_cast<int>(reply.lines.size() - 1);
  // Empty after a failed pull, in which case Connection calls nothing.
  single.before_last = std::move(reply.before_last);
  return single;
}

void StandIn::add_model(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Works on the shared settings, not the request's copy, so control changes made during the pull
  // are kept. A list that was absent is created here, and the tags answer has "models" again.
  if (!settings_.models) settings_.models.emplace();
  // Checked under the same lock as the insertion, so two pulls of one model that finish together
  // list it once.
  if (!installed(settings_, name)) settings_.models->push_back(name);
}

}  // namespace kestrin::stand_in
