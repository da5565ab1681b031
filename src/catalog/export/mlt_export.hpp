#pragma once
// The selection as an MLT XML playlist, the project format under Kdenlive and
// Shotcut: a profile of the first clip's picture and rate, a producer per
// clip with its file as the resource, a playlist placing them one after
// another, and a tractor holding the playlist as its one track.
#include <string>
#include <vector>

#include "catalog/export/export_clip.hpp"

namespace kestrin::catalog {

// `name` is the document's title.
std::string mlt_document(const std::vector<ExportClip>& clips, const std::string& name);

}  // namespace kestrin::catalog
