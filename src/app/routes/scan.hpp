#pragma once
// The scan controls' routes: start, pause, resume, retry and end a scan.
#include "app/http/route_table.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// POST /api/scan: `root`, `limit`, `exclusions`, `full`. Unless `full` is
// true-like, local AI must be ready first.
http::Handler scan_route(catalog::Catalogue& catalogue);
// POST /api/pause.
http::Handler pause_route(catalog::Catalogue& catalogue);
// POST /api/resume: local AI must be ready unless the scan is still in its
// discovery stage.
http::Handler resume_route(catalog::Catalogue& catalogue);
// POST /api/retry: analyses again every clip in status `error`.
http::Handler retry_route(catalog::Catalogue& catalogue);
// POST /api/end-scan.
http::Handler end_scan_route(catalog::Catalogue& catalogue);

}  // namespace kestrin::app::routes
