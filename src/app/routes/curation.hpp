#pragma once
#include "app/routes/clip_actions.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// The clip action `favourite`: the body's `value`, true or false.
ClipAction favourite_action(catalog::Catalogue& catalogue);
// The clip action `edit`: the body's `title`, `description` and `keywords`.
ClipAction edit_action(catalog::Catalogue& catalogue);
// The clip actions `reveal` (the file selected in the file manager) and
// `open` (the file in the application its type is associated with). Both
// refuse a source that is no longer a file, and neither waits for the
// program it starts.
ClipAction reveal_action();
ClipAction open_action();

}  // namespace kestrin::app::routes
