#include "app/routes/curation.hpp"

#include <filesystem>
#include <system_error>

#include "core/errors.hpp"
#include "platform/desktop_files.hpp"
#include "platform/file_system.hpp"

namespace kestrin::app::routes {
namespace {

// The source file of a clip, when it is still a file: a share that is not
// connected, a file deleted or moved, or a path that became a folder all count
// as unavailable.
std::string available_original(const Json& clip) {
  const std::string path = clip.at("path").get<std::string>();
  std::error_code error;
  if (!std::filesystem::is_regular_file(platform::filesystem_path(path), error))
    throw InvalidInput("The original is unavailable. Reconnect the NAS and try again.");
  return path;
}

}  // namespace

ClipAction favourite_action(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call, const Json& clip) {
    catalogue.favourite(clip.at("id").get<std::string>(), call.body.value("value", Json()));
  };
}

ClipAction edit_action(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call, const Json& clip) {
    catalogue.edit(clip.at("id").get<std::string>(), call.body);
  };
}

ClipAction reveal_action() {
  return [](http::RouteCall&, const Json& clip) { platform::reveal_in_file_manager(available_original(clip)); };
}

ClipAction open_action() {
  return [](http::RouteCall&, const Json& clip) { platform::open_with_default_application(available_original(clip)); };
}

}  // namespace kestrin::app::routes
