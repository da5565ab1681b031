#include "app/routes/route_index.hpp"

#include "app/routes/backup.hpp"
#include "app/routes/health.hpp"
#include "app/routes/quit.hpp"
#include "app/routes/scan.hpp"
#include "app/routes/state.hpp"
#include "app/routes/web_files.hpp"
#include "app/server.hpp"
#include "media/tool_paths.hpp"

namespace kestrin::app::routes {

using http::Method;

http::RouteTable route_index(Server& server) {
  const paths::Locations& locations = server.settings.locations;
  http::RouteTable table;

  table.add(Method::get, "/api/state",
            state_route(StateSources{server.catalogue, locations.workspace, server.token,
                                     [&server] { return server.closing(); },
                                     [&server] { return server.setup.state_copy(); }}));
  table.add(Method::get, "/api/health", health_route(server.local_ai, media::ToolPaths::in_workspace(locations.workspace)));
  // Browse and search, clip details, media files and preview status come
  // here, in this order.
  add_web_file_routes(table, locations.assets);

  // The folder picker comes first.
  table.add(Method::post, "/api/scan", scan_route(server.catalogue));
  table.add(Method::post, "/api/pause", pause_route(server.catalogue));
  table.add(Method::post, "/api/resume", resume_route(server.catalogue));
  table.add(Method::post, "/api/retry", retry_route(server.catalogue));
  // The cache budget comes here.
  table.add(Method::post, "/api/end-scan", end_scan_route(server.catalogue));
  table.add(Method::post, "/api/backup", backup_route(server.catalogue));
  // The preparation job comes here.
  table.add(Method::post, "/api/quit", quit_route([&server] { server.request_quit(); }));
  // The clip actions come last.
  return table;
}

}  // namespace kestrin::app::routes
