/*
 * Maps format names to formats and hands a selection to the matching writer. One table serves both
 * the lookup by name and the list of names for messages, so its order is also the order shown
 * there.
 */
#include "catalog/export/export_format.hpp"

#include <array>
#include <utility>

#include "catalog/export/ale_export.hpp"
#include "catalog/export/csv_export.hpp"
#include "catalog/export/edl_export.hpp"
#include "catalog/export/fcpxml_export.hpp"
#include "catalog/export/mlt_export.hpp"

namespace kestrin::catalog {
namespace {

// A new format needs a row here, a new array size and a case in export_document.
constexpr std::array<std::pair<const char*, ExportFormat>, 5> EXPORT_FORMATS = {{
    {"csv", ExportFormat::csv},
    {"fcpxml", ExportFormat::fcpxml},
    {"mlt", ExportFormat::mlt},
    {"ale", ExportFormat::ale},
    {"edl", ExportFormat::edl},
}};

}  // namespace

std::optional<ExportFormat> export_format_named(std::string_view name) {
  for (const auto& [word, format] : EXPORT_FORMATS)
    if (name == word) return format;
  return std::nullopt;
}

std::string export_format_names() {
  std::string names;
  for (std::size_t i = 0; i < EXPORT_FORMATS.size(); ++i) {
    // The last name is joined with " or ": of five names, i = 4 is the last because i + 1 is 5.
    if (i > 0) names += i + 1 == EXPORT_FORMATS.size() ? " or " : ", ";
    names += EXPORT_FORMATS[i].first;
  }
  return names;
}

ExportDocument export_document(ExportFormat format, const std::vector<ExportClip>& clips, const std::string& name) {
  switch (format) {
    case ExportFormat::csv: return {csv_document(clips), "text/csv; charset=utf-8", "csv"};
    case ExportFormat::fcpxml: return {fcpxml_document(clips, name), "application/xml; charset=utf-8", "fcpxml"};
    case ExportFormat::mlt: return {mlt_document(clips, name), "application/xml; charset=utf-8", "mlt"};
    case ExportFormat::ale: return {ale_document(clips), "text/plain; charset=utf-8", "ale"};
    case ExportFormat::edl: return {edl_document(clips, name), "text/plain; charset=utf-8", "edl"};
  }
  // Reached only by a value that is none of the enumerators; the result is then an empty document.
  return {};
}

}  // namespace kestrin::catalog
