#include <filesystem>

#include "app/route_handlers.hpp"
#include "app/server.hpp"

namespace kestrin::app {

void get_web_file(Server& server, Exchange& exchange, const std::string& name) {
  exchange.file_response((std::filesystem::path(server.settings.locations.assets) / "web" / name).string());
}

}  // namespace kestrin::app
