/*
 * Answers an export in a fixed order: format, choice of clips, their records, the finished
 * document, then headers and body. The checks here all come before the first header, so a refusal
 * can still be answered as an error. The ids come from the request or from a catalogue search, and
 * exclusions apply to both. One subject and one clip count feed both the title and the file name.
 */
#include "app/routes/export.hpp"

#include <unordered_set>

#include "app/routes/clip_list_parameters.hpp"
#include "app/routes/export_naming.hpp"
#include "catalog/export/export_format.hpp"
#include "core/errors.hpp"
#include "core/text.hpp"

namespace kestrin::app::routes {
namespace {

constexpr size_t EXPORT_QUOTED_LIMIT = 40;  // code points of a bad value shown back

std::string export_parameter(const http::RequestTarget& target, const std::string& name) {
  auto found = target.query.find(name);
  return found == target.query.end() ? std::string() : found->second;
}

// The start of a value as a message can show it, control characters made
// visible.
std::string shown_export_value(const std::string& value) {
  std::string shown;
  size_t count = 0;
  for_each_code_point(value, [&](char32_t code_point) {
    if (count++ < EXPORT_QUOTED_LIMIT) append_utf8(shown, code_point < 0x20 || code_point == 0x7F ? 0xFFFD : code_point);
  });
  if (count > EXPORT_QUOTED_LIMIT) shown += "...";
  return shown;
}

[[noreturn]] void refuse_id(const std::string& id) {
  throw InvalidInput("No clip has the id '" + shown_export_value(id) + "'. Refresh the page and choose the clips again.");
}

catalog::ExportFormat format_of(const http::RequestTarget& target) {
  const std::string name = export_parameter(target, "format");
  if (name.empty()) throw InvalidInput("Choose an export format: " + catalog::export_format_names() + ".");
  auto format = catalog::export_format_named(name);
  if (!format)
    throw InvalidInput("Unknown export format '" + shown_export_value(name) + "'. Choose " +
                       catalog::export_format_names() + ".");
  return *format;
}

// Clip ids separated by commas, each checked; empty entries (a trailing
// comma) are skipped, repeats dropped.
std::vector<std::string> id_list(const std::string& text) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  size_t start = 0;
  // A start equal to the size is still valid for find and substr and gives an empty entry. For
  // "a,b," the starts are 0, 2 and 4; the last entry is empty and skipped, and start 5 ends the
  // loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string id = trim(text.substr(start, comma - start));
    if (!id.empty()) {
      // Looks only at the text of the id, not at whether the catalogue holds such a clip.
      if (!http::is_clip_id(id)) refuse_id(id);
      // insert copies the id before it is moved, and only a first occurrence is added, so the
      // order of the request is kept.
      if (seen.insert(id).second) ids.push_back(std::move(id));
    }
    start = comma + 1;
  }
  return ids;
}

struct ExportChoice {
  ExportSubject subject;
  std::vector<std::string> ids;
};

ExportChoice chosen_clips(catalog::Catalogue& catalogue, const http::RequestTarget& target) {
  ExportChoice choice;
  // The presence of `ids` decides, not its content: with empty text it is still a selection and
  // ends in the refusal below, not in an export of the whole catalogue.
  if (target.query.count("ids")) {
    choice.subject.selection = true;
    choice.ids = id_list(export_parameter(target, "ids"));
  } else {
    // The clip list's own parameters, read as it reads them (sort and the
    // technical filters included); its paging is ignored.
    const catalog::BrowseRequest request = clip_list_request(target);
    // The values are positional and must follow the member order of ExportSubject. The technical
    // filters and the offline choice affect the ids but not the subject, so the title and file
    // name do not mention them.
    choice.subject = {false, request.query, request.location, request.kind, request.status, request.favourite};
    choice.ids = catalogue.result_ids(request);
  }
  const std::vector<std::string> excluded = id_list(export_parameter(target, "exclude"));
  if (!excluded.empty()) {
    std::unordered_set<std::string> left_out(excluded.begin(), excluded.end());
    std::erase_if(choice.ids, [&](const std::string& id) { return left_out.count(id) > 0; });
  }
  // Tested after the exclusions, so it also covers a choice whose every clip was left out.
  if (choice.ids.empty())
    throw InvalidInput("There are no clips to export. Choose clips, or change the search and filters.");
  return choice;
}

}  // namespace

http::Handler export_route(catalog::Catalogue& catalogue) {
  return [&catalogue](http::RouteCall& call) {
    const catalog::ExportFormat format = format_of(call.target);
    const ExportChoice choice = chosen_clips(catalogue, call.target);
    const std::vector<catalog::ExportClip> clips = catalogue.export_clips(choice.ids);
    // The title and the file name count the records returned, not the ids asked for.
    const catalog::ExportDocument document =
        catalog::export_document(format, clips, export_title(choice.subject, clips.size()));
    const std::string file_name = export_file_name(choice.subject, clips.size(), document.extension);
    call.exchange.send_headers(200, document.content_type, document.body.size(),
                               {{"Content-Disposition", attachment_disposition(file_name)}});
    call.exchange.connection().write(document.body);
  };
}

}  // namespace kestrin::app::routes
