/*
 * Gives the preview registry three callbacks: one looks for a cached preview, one makes the
 * preview, and one turns the registry's decision into the HTTP answer.
 */
#include "app/routes/previews.hpp"

#include "catalog/cache/previews.hpp"
#include "media/cache_files.hpp"

namespace kestrin::app::routes {

ClipAction preview_request_action(catalog::Catalogue& catalogue, PreviewRegistry& previews) {
  return [&catalogue, &previews](http::RouteCall& call, const Json& clip) {
    const std::string clip_id = clip.at("id").get<std::string>();
    const auto preview = catalogue.cache(clip) / media::PREVIEW_FILE_NAME;
    // The second callback owns a copy of the id and otherwise refers only to the catalogue, so it
    // can outlast this call. The other two capture locals by reference and must not be called once
    // the handler has returned.
    previews.request(
        clip_id, [&] { return catalog::refresh_cached_preview(preview); },
        [&catalogue, clip_id] { catalogue.preview(clip_id); },
        [&](PreviewDecision decision) {
          switch (decision) {
            case PreviewDecision::ready:
              return call.exchange.json_response(Json{{"ok", true}, {"ready", true}});
            case PreviewDecision::busy:
              return call.exchange.json_response(
                  Json{{"error", "Another preview is being prepared. Try again shortly."}, {"code", "preview_busy"}},
                  409);
            case PreviewDecision::working:
            case PreviewDecision::started:
              return call.exchange.json_response(Json{{"ok", true}});
          }
        });
  };
}

}  // namespace kestrin::app::routes
