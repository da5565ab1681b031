/*
 * Turns the model server's list of models, or the failure to get one, into a health result. The
 * listed names are gathered in a set, and each of the two needed models is looked up there.
 */
#include "local_ai/health.hpp"

#include <set>

#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "local_ai/model_server.hpp"

namespace kestrin::local_ai {
namespace {

constexpr const char* UNREADABLE_LIST = "The local model server sent an unreadable list of models.";

}  // namespace

Json health_from_tags(const Json& tags) {
  if (!tags.is_object()) throw InvalidInput(UNREADABLE_LIST);
  std::set<std::string> names;  // byte order of UTF-8 is code-point order
  // An absent list counts as no models, like a null one, so both needed models are then reported
  // missing.
  const Json* models = json_member(tags, "models");
  // A server without models may write the list as null.
  if (models && !models->is_null()) {
    if (!models->is_array()) throw InvalidInput(UNREADABLE_LIST);
    for (const auto& model : *models) {
      const Json* name = json_member(model, "name", JsonType::text);
      if (!name) throw InvalidInput(UNREADABLE_LIST);
      names.insert(name->get<std::string>());
    }
  }
  Json missing = Json::array();
  for (std::string_view wanted : {VISION_MODEL, EMBED_MODEL}) {
    std::string name(wanted);
    // A listed "embeddinggemma:latest" satisfies the wanted "embeddinggemma"; a missing model is
    // reported by its name without the added tag.
    if (!names.count(name) && !names.count(name + ":latest")) missing.push_back(name);
  }
  return Json{{"ready", missing.empty()}, {"missing", missing}, {"models", names}};
}

Json unreachable_health(const std::string& message) {
  // This shape carries "error" in place of "models", since no list was obtained.
  return Json{{"ready", false},
              {"missing", {std::string(VISION_MODEL), std::string(EMBED_MODEL)}},
              {"error", message}};
}

}  // namespace kestrin::local_ai
