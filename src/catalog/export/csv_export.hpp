#pragma once
// The selection as a spreadsheet: UTF-8 with a byte-order mark (so that
// spreadsheet programs read accents), one header row, one row per clip,
// fields quoted as RFC 4180 asks and rows ended by CR LF.
#include <string>
#include <vector>

#include "catalog/export/export_clip.hpp"

namespace kestrin::catalog {

std::string csv_document(const std::vector<ExportClip>& clips);

}  // namespace kestrin::catalog
