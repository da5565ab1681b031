#pragma once
// The codecs of the catalogue's clips, for the codec filter to offer.
#include "catalog/store/store.hpp"
#include "core/json.hpp"

namespace kestrin::catalog {

// {"codecs": [{"codec": <name>, "count": <clips>}, ...]}, by name in SQLite's
// text order; clips without a known codec are left out. Read from the codec
// index alone.
Json codec_counts(Store& store);

}  // namespace kestrin::catalog
