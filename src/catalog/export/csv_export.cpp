#include "catalog/export/csv_export.hpp"

#include <array>
#include <string_view>

#include "catalog/export/export_text.hpp"
#include "core/text.hpp"

namespace kestrin::catalog {
namespace {

constexpr const char* BYTE_ORDER_MARK = "\xEF\xBB\xBF";

constexpr std::array CSV_HEADER = {"Path",     "File name",    "Location",     "Title",      "Description",
                               "Keywords", "Shot type",    "Duration (s)", "Size (bytes)", "Resolution",
                               "Frame rate", "Codec",      "Favourite"};

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a
// line break, with quotes doubled inside. A text a spreadsheet would take
// for a formula (one that begins with "=", "+", "-", "@", a tab or a
// carriage return) gets a leading apostrophe, so that opening the file never
// runs what a title or description holds.
void append_field(std::string& row, const std::string& value) {
  std::string valid = to_valid_utf8(value);
  if (!valid.empty() && std::string_view("=+-@\t\r").find(valid.front()) != std::string_view::npos)
    valid.insert(valid.begin(), '\'');
  if (valid.find_first_of(",\"\r\n") == std::string::npos) {
    row += valid;
    return;
  }
  row += '"';
  for (char c : valid) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

template <class Fields>
void append_row(std::string& document, const Fields& fields) {
  bool first = true;
  for (const auto& field : fields) {
    if (!first) document += ',';
    first = false;
    append_field(document, field);
  }
  document += "\r\n";
}

}  // namespace

std::string csv_document(const std::vector<ExportClip>& clips) {
  std::string document = BYTE_ORDER_MARK;
  append_row(document, CSV_HEADER);
  for (const ExportClip& clip : clips) {
    const bool probed = clip.width > 0 && clip.height > 0;
    append_row(document, std::array<std::string, CSV_HEADER.size()>{
                             clip.path,
                             clip.filename,
                             clip.location,
                             clip.title,
                             clip.description,
                             keyword_text(clip.keywords),
                             clip.shot_type,
                             clip.duration > 0 ? trimmed_decimal(clip.duration, 3) : "",
                             std::to_string(clip.size),
                             probed ? std::to_string(clip.width) + "x" + std::to_string(clip.height) : "",
                             clip.fps > 0 ? trimmed_decimal(clip.fps, 3) : "",
                             clip.codec,
                             clip.favourite ? "yes" : "no",
                         });
  }
  return document;
}

}  // namespace kestrin::catalog
