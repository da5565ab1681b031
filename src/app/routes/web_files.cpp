/*
 * Registers GET routes from a fixed table: the request path only selects an entry and never
 * becomes part of a file path.
 */
#include "app/routes/web_files.hpp"

#include <array>
#include <utility>

#include "platform/file_system.hpp"

namespace kestrin::app::routes {

void add_web_file_routes(http::RouteTable& table, const std::string& assets) {
  static const std::array<std::pair<const char*, const char*>, 7> web_files{{
      {"/", "index.html"},
      {"/index.html", "index.html"},
      {"/app.js", "app.js"},
      {"/hover-preview.js", "hover-preview.js"},
      {"/selection.js", "selection.js"},
      {"/style.css", "style.css"},
      {"/icon.svg", "icon.svg"},
  }};
  const auto web = platform::filesystem_path(assets) / "web";
  // Each handler owns its joined path: with assets "/opt/k", a GET of "/app.js" opens
  // "/opt/k/web/app.js".
  for (const auto& [path, name] : web_files)
    table.add(http::Method::get, path, [file = web / name](http::RouteCall& call) { call.exchange.file_response(file); });
}

}  // namespace kestrin::app::routes
