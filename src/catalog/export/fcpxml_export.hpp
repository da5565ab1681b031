#pragma once
// The selection as FCPXML 1.10, which Final Cut Pro and DaVinci Resolve
// import: a `format` per distinct picture format, an `asset` per clip (file
// URL, start, duration, title, description and keywords), the keywords as
// keyword collections, and one event holding the clips and a project whose
// timeline places them one after another. Every time is a multiple of the
// frame duration of the format it is counted in, as a reduced fraction of
// seconds.
#include <string>
#include <vector>

#include "catalog/export/export_clip.hpp"

namespace kestrin::catalog {

// `name` names the event and the project.
std::string fcpxml_document(const std::vector<ExportClip>& clips, const std::string& name);

}  // namespace kestrin::catalog
