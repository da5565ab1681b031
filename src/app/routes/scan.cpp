#include "app/routes/scan.hpp"

#include "core/errors.hpp"
#include "core/json_member.hpp"
#include "core/text.hpp"
#include "local_ai/client.hpp"
#include "media/tool_paths.hpp"
#include "platform/conventions.hpp"

namespace kestrin::app::routes {
namespace {

// Anything but absent, false, null, zero and empty text, list or object.
bool true_like(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return value.get<double>() != 0;
    case Json::value_t::string:
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    default: return true;
  }
}

Json member_or(const Json& body, const char* name, Json absent) {
  const Json* found = json_member(body, name);
  return found ? *found : absent;
}

bool local_ai_ready(const catalog::Catalogue& catalogue) {
  Json health = catalogue.local_ai().health();
  return health.value("ready", false) == true;
}

// Every clip's analysis runs both tools: without them each clip would fail
// alike, so work that analyses is refused before it starts.
void require_tools(const catalog::Catalogue& catalogue) {
  if (!catalogue.tools().installed()) throw InvalidInput(media::tools_missing_message());
}

}  // namespace

http::Handler scan_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    const Json& body = call.body;
    const Json full = member_or(body, "full", false);
    // A full inventory only walks the folders; its analysis is a resume.
    if (!true_like(full)) require_tools(catalogue);
    if (!true_like(full) && !local_ai_ready(catalogue))
      throw InvalidInput(std::string("Local AI models are not ready. Run ") + platform::setup_command() + " first.");
    const Json root = member_or(body, "root", nullptr);
    if (!root.is_string() || trim(root.get_ref<const std::string&>()).empty()) throw InvalidInput("Enter a folder path");
    catalogue.start_scan(trim(root.get_ref<const std::string&>()), member_or(body, "limit", 100),
                         member_or(body, "exclusions", nullptr), full);
  };
}

http::Handler pause_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall&) { catalogue.pause(); };
}

http::Handler resume_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall&) {
    // A scan still finding its files needs no model server; anything that
    // analyses (a record without a stage included) does.
    Json stage = catalogue.job().value("stage", Json());
    bool discovering = stage.is_string() && stage.get<std::string>() == "discovery";
    if (!discovering) require_tools(catalogue);
    if (!discovering && !local_ai_ready(catalogue))
      throw InvalidInput("Local AI is not ready. Prepare it before starting analysis.");
    catalogue.resume(false);
  };
}

http::Handler retry_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall&) {
    require_tools(catalogue);
    catalogue.resume(true);
  };
}

http::Handler end_scan_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall&) { catalogue.end_scan(); };
}

}  // namespace kestrin::app::routes
