#pragma once
#include "app/preview_registry.hpp"
#include "app/routes/clip_actions.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// The clip action `preview`: {"ok": true, "ready": true} for a cached
// preview, 409 {"error", "code": "preview_busy"} while another clip is being
// encoded, else the ok response, with an encoding started unless this clip's
// is already running. Its outcome is read from the preview status route.
ClipAction preview_request_action(catalog::Catalogue& catalogue, PreviewRegistry& previews);

}  // namespace kestrin::app::routes
