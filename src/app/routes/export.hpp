#pragma once
#include "app/http/route_table.hpp"
#include "catalog/catalogue.hpp"

namespace kestrin::app::routes {

// GET /api/export: the chosen clips as a file for the edit suite, answered
// as an attachment.
//   format   csv, fcpxml, mlt, ale or edl (required)
//   ids      clip ids separated by commas: exactly those clips, in that
//            order (a repeated id counts once)
//   without ids, the parameters of /api/clips (q, location, kind, status,
//            favourite, sort and order, the technical filters) choose the
//            clips: the whole result, every page, in its order
//   exclude  clip ids separated by commas, left out of either
// 400 with a sentence for a missing or unknown format, an id that no clip
// has, or nothing left to export.
http::Handler export_route(catalog::Catalogue& catalogue);

}  // namespace kestrin::app::routes
