#pragma once
// The selection as an Avid Log Exchange file, which Media Composer and
// Resolve import as a bin of clips: a Heading with the delimiter, video
// format, audio format and rate, a Column line naming the columns, and a
// Data line per clip, every field tab-delimited and on one line.
#include <string>
#include <vector>

#include "catalog/export/export_clip.hpp"

namespace kestrin::catalog {

std::string ale_document(const std::vector<ExportClip>& clips);

}  // namespace kestrin::catalog
