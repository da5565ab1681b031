/*
 * Builds the table that ties each method and path to a handler, and hands the handlers the server
 * parts they work with. Handlers keep references into the server, so it must outlive the table and
 * stay at the same address. Where a route needs the server to act or to report a changing state,
 * it gets a small function instead of the server itself.
 */
#include "app/routes/route_index.hpp"

#include "app/routes/backup.hpp"
#include "app/routes/browse_folder.hpp"
#include "app/routes/cache_budget.hpp"
#include "app/routes/clip_actions.hpp"
#include "app/routes/clips.hpp"
#include "app/routes/curation.hpp"
#include "app/routes/export.hpp"
#include "app/routes/health.hpp"
#include "app/routes/media.hpp"
#include "app/routes/offline.hpp"
#include "app/routes/previews.hpp"
#include "app/routes/quit.hpp"
#include "app/routes/scan.hpp"
#include "app/routes/setup.hpp"
#include "app/routes/state.hpp"
#include "app/routes/web_files.hpp"
#include "app/server.hpp"
#include "folder_picker/folder_picker.hpp"
#include "provisioning/runtime_layout.hpp"

namespace kestrin::app::routes {

using http::Method;

http::RouteTable route_index(Server& server) {
  const paths::Locations& locations = server.settings.locations;
  http::RouteTable table;

  // Closing and setup state go in as functions, so the route can ask for the current value at the
  // time of a request; a value copied here would stay as it was when the table was built.
  table.add(Method::get, "/api/state",
            state_route(StateSources{server.catalogue, locations.workspace, server.token,
                                     [&server] { return server.closing(); },
                                     [&server] { return server.setup.state_copy(); }}));
  // The marker's path is worked out once, here; whether the file exists is tested per request.
  table.add(Method::get, "/api/health",
            health_route(server.local_ai, provisioning::ffmpeg_marker(locations.workspace)));
  table.add(Method::get, "/api/clips", clips_route(server.catalogue));
  table.add(Method::get, "/api/clips/{clip_id}", clip_details_route(server.catalogue));
  table.add(Method::get, "/api/clips/{clip_id}/similar", similar_route(server.catalogue));
  table.add(Method::get, "/api/duplicates", duplicates_route(server.catalogue));
  table.add(Method::get, "/api/codecs", codecs_route(server.catalogue));
  // The std::string comes first because two character pointers cannot be joined with +.
  table.add(Method::get, std::string("/media/{clip_id}/") + MEDIA_NAME_PATTERN, media_route(server.catalogue));
  table.add(Method::get, "/api/preview/{clip_id}", preview_status_route(server.catalogue, server.previews));
  table.add(Method::get, "/api/export", export_route(server.catalogue));
  add_web_file_routes(table, locations.assets);
  table.add(Method::get, "/api/offline", offline_clips_route(server.catalogue));

  // The dialog is passed in as a function, so the route itself does not depend on the folder
  // picker.
  table.add(Method::post, "/api/browse-folder",
            browse_folder_route([](const Json& initial) { return folder_picker::choose_folder(initial); }));
  table.add(Method::post, "/api/scan", scan_route(server.catalogue));
  table.add(Method::post, "/api/pause", pause_route(server.catalogue));
  table.add(Method::post, "/api/resume", resume_route(server.catalogue));
  table.add(Method::post, "/api/retry", retry_route(server.catalogue));
  table.add(Method::post, "/api/cache-budget", cache_budget_route(server.catalogue));
  table.add(Method::post, "/api/end-scan", end_scan_route(server.catalogue));
  table.add(Method::post, "/api/backup", backup_route(server.catalogue));
  table.add(Method::post, "/api/setup", setup_route([&server] { server.prepare(true); }));
  table.add(Method::post, "/api/quit", quit_route([&server] { server.request_quit(); }));
  // The words in the pattern and the keys of the map must be kept the same. A word without an
  // entry matches the path and then ends in the logic_error of clip_actions_route; an entry
  // without a word is not reached through this path.
  table.add(Method::post, "/api/clips/{clip_id}/{action:favourite|edit|reveal|open|preview}",
            clip_actions_route(server.catalogue,
                               {{"favourite", favourite_action(server.catalogue)},
                                {"edit", edit_action(server.catalogue)},
                                {"reveal", reveal_action()},
                                {"open", open_action()},
                                {"preview", preview_request_action(server.catalogue, server.previews)}}));
  table.add(Method::post, "/api/offline/remove", remove_offline_clips_route(server.catalogue));
  return table;
}

}  // namespace kestrin::app::routes
