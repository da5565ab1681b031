#include "app/routes/route_index.hpp"

#include "app/routes/backup.hpp"
#include "app/routes/browse_folder.hpp"
#include "app/routes/health.hpp"
#include "app/routes/quit.hpp"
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

  table.add(Method::get, "/api/state",
            state_route(StateSources{server.catalogue, locations.workspace, server.token,
                                     [&server] { return server.closing(); },
                                     [&server] { return server.setup.state_copy(); }}));
  table.add(Method::get, "/api/health",
            health_route(server.local_ai, provisioning::ffmpeg_marker(locations.workspace)));
  // Browse and search, clip details, media files and preview status come
  // here, in this order.
  add_web_file_routes(table, locations.assets);

  table.add(Method::post, "/api/browse-folder",
            browse_folder_route([](const Json& initial) { return folder_picker::choose_folder(initial); }));
  // The scan controls, the cache budget and the end of a scan come here, in
  // this order.
  table.add(Method::post, "/api/backup", backup_route(server.catalogue));
  table.add(Method::post, "/api/setup", setup_route([&server] { server.prepare(true); }));
  table.add(Method::post, "/api/quit", quit_route([&server] { server.request_quit(); }));
  // The clip actions come last.
  return table;
}

}  // namespace kestrin::app::routes
