/*
 * Puts the subject into words once and derives both names from them: the title takes the
 * description as it stands, the file name takes it as a slug cut to length. The header then
 * carries the file name twice, reduced to ASCII and percent-encoded in full, for clients that do
 * not read the second form.
 */
#include "app/routes/export_naming.hpp"

#include "catalog/export/export_text.hpp"
#include "core/text.hpp"

namespace kestrin::app::routes {
namespace {

constexpr std::size_t NAME_LIMIT = 60;  // code points of the words before the count

std::string count_text(std::size_t clips) { return std::to_string(clips) + (clips == 1 ? " clip" : " clips"); }

// The words of a text, case-folded, joined by single hyphens.
std::string slug(const std::string& text) {
  std::string joined;
  for (const std::string& word : word_runs(case_fold(text))) {
    if (!joined.empty()) joined += '-';
    joined += word;
  }
  return joined;
}

// The name with everything outside printable ASCII dropped, and the
// hyphens that leaves doubled made single.
std::string ascii_name(const std::string& name) {
  std::string out;
  for_each_code_point(name, [&](char32_t c) {
    // A quote or backslash would end or escape the quoted `filename` value, so both are dropped
    // although they are printable.
    if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return;
    // A dropped word leaves its two hyphens side by side: kestrin-search-港-1-clip.csv becomes
    // kestrin-search-1-clip.csv.
    if (c == '-' && !out.empty() && out.back() == '-') return;
    out += static_cast<char>(c);
  });
  return out;
}

}  // namespace

std::string export_description(const ExportSubject& subject) {
  // A selection is described by this word alone; the other fields are not looked at.
  if (subject.selection) return "selection";
  std::vector<std::string> parts;
  if (!is_blank(subject.query)) parts.push_back("search \"" + trim(subject.query) + "\"");
  if (!subject.location.empty()) parts.push_back("location " + subject.location);
  if (!subject.kind.empty()) parts.push_back("kind " + subject.kind);
  if (!subject.status.empty()) parts.push_back("status " + subject.status);
  if (subject.favourites) parts.push_back("favourites");
  if (parts.empty()) return "catalogue";
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

std::string export_title(const ExportSubject& subject, std::size_t clips) {
  return "Kestrin " + export_description(subject) + " (" + count_text(clips) + ")";
}

std::string export_file_name(const ExportSubject& subject, std::size_t clips, const std::string& extension) {
  // The cut can fall just after a hyphen. The next line strips it, since the count brings its own
  // and the name would otherwise hold two in a row.
  std::string words = first_code_points(slug(export_description(subject)), NAME_LIMIT);
  while (!words.empty() && words.back() == '-') words.pop_back();
  return "kestrin-" + words + "-" + std::to_string(clips) + (clips == 1 ? "-clip." : "-clips.") + extension;
}

std::string attachment_disposition(const std::string& file_name) {
  return "attachment; filename=\"" + ascii_name(file_name) + "\"; filename*=UTF-8''" + catalog::percent_encoded(file_name);
}

}  // namespace kestrin::app::routes
