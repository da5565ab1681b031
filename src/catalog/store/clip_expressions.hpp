#pragma once
// SQL expressions over a row of `clips` that browsing sorts and filters by
// and that the schema indexes. A statement must use exactly these texts for
// SQLite to serve it from the index. A JSON column is read only when it holds
// valid JSON, so that a damaged value reads as missing instead of failing
// every statement that writes or reads the row.
#include <string>

namespace kestrin::catalog::clip_sql {

// The probed duration in seconds; NULL without one.
const std::string& duration();
// Width times height; NULL unless both are known.
const std::string& picture_area();
// The probed codec name; NULL without one.
const std::string& codec();
// 'landscape', 'portrait' or 'square'; NULL unless width and height are
// positive.
const std::string& orientation();
// By the picture's long side: 'sd' below 1280, 'hd' below 3840, 'uhd' from
// 3840 on; NULL as for the orientation.
const std::string& picture_class();
// The title of the public clip view: the user's, else the model's, else the
// file name without its extension, with the same rules for empty values.
const std::string& title();

}  // namespace kestrin::catalog::clip_sql
