/*
 * Sends the file called `name` from the `web` folder below the assets folder in the settings.
 */
#include "app/route_handlers.hpp"
#include "app/server.hpp"
#include "platform/file_system.hpp"

namespace kestrin::app {

void get_web_file(Server& server, Exchange& exchange, const std::string& name) {
  exchange.file_response(platform::filesystem_path(server.settings.locations.assets) / "web" / name);
}

}  // namespace kestrin::app
