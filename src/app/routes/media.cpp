/*
 * Serves files from a clip's cache folder and reports how its preview stands. Both handlers look
 * the clip up first and get the folder from its record.
 */
#include "app/routes/media.hpp"

#include <system_error>

#include "media/cache_files.hpp"
#include "platform/file_system.hpp"

namespace kestrin::app::routes {

http::Handler media_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    const Json clip = catalogue.clip(call.parameters["clip_id"]);
    // The route's pattern limits `name` to the listed files; a wider pattern would let other paths
    // reach this line.
    call.exchange.file_response(catalogue.cache(clip) / platform::filesystem_path(call.parameters["name"]));
  };
}

http::Handler preview_status_route(catalog::Catalogue& catalogue, PreviewRegistry& previews) {
  return [&catalogue, &previews](http::RouteCall& call) {
    const Json clip = catalogue.clip(call.parameters["clip_id"]);
    const auto preview = catalogue.cache(clip) / media::PREVIEW_FILE_NAME;
    call.exchange.json_response(previews.status(clip.at("id").get<std::string>(), [&] {
      // With the error code a failed check reads as no preview instead of throwing.
      std::error_code error;
      return std::filesystem::is_regular_file(preview, error);  // of any size
    }));
  };
}

}  // namespace kestrin::app::routes
