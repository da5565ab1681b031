#pragma once
// The formats a selection can be exported in, by the names the route takes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/export/export_clip.hpp"

namespace kestrin::catalog {

enum class ExportFormat { csv, fcpxml, mlt, ale, edl };

// "csv", "fcpxml", "mlt", "ale" or "edl", exactly; nothing for any other.
std::optional<ExportFormat> export_format_named(std::string_view name);

// The names, for a message that lists them: "csv, fcpxml, mlt, ale or edl".
std::string export_format_names();

struct ExportDocument {
  std::string body;
  std::string content_type;
  std::string extension;  // without the dot
};

// `name` tells what the selection is; the formats that carry a title use it.
ExportDocument export_document(ExportFormat format, const std::vector<ExportClip>& clips, const std::string& name);

}  // namespace kestrin::catalog
