#include "app/routes.hpp"

#include <array>
#include <utility>

#include "app/route_handlers.hpp"

namespace kestrin::app {

bool dispatch_get(Server& server, Exchange& exchange, const RequestTarget& target) {
  const std::string& path = target.path;
  if (path == "/api/state") return get_state(server, exchange), true;
  if (path == "/api/health") return get_health(server, exchange), true;
  // Browse and search, clip details, media files and preview status join the
  // index here, in this order, as their features arrive.
  static const std::array<std::pair<std::string_view, std::string_view>, 6> web_files{{
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/app.js", "app.js"},
      {"/hover-preview.js", "hover-preview.js"},
      {"/style.css", "style.css"},
      {"/icon.svg", "icon.svg"},
  }};
  for (const auto& [route, name] : web_files)
    if (path == route) return get_web_file(server, exchange, std::string(name)), true;
  return false;
}

bool dispatch_post(Server& server, Exchange& exchange, const std::string& path, const Json& body) {
  // Folder picker, scan controls and the cache budget come first in the
  // index once they exist.
  if (path == "/api/backup") return post_backup(server, exchange, body), true;
  if (path == "/api/quit") return post_quit(server, exchange, body), true;
  // The preparation job (before quit) and the clip actions (after it) join here.
  return false;
}

}  // namespace kestrin::app
