#pragma once
// What an export is called: its file name, the title the formats carry, and
// the Content-Disposition that hands it over as an attachment.
#include <cstddef>
#include <string>
#include <vector>

namespace kestrin::app::routes {

// What the exported clips are: a selection by id, or the result of a search
// and filters (each empty when not given).
struct ExportSubject {
  bool selection = false;
  std::string query;
  std::string location;
  std::string kind;
  std::string status;
  bool favourites = false;
};

// "selection", or the search and filters as they were asked:
// search "harbour at dusk", location Coast, favourites; "catalogue" when
// nothing narrows it.
std::string export_description(const ExportSubject& subject);

// "Kestrin selection (3 clips)", "Kestrin search "harbour" (1 clip)".
std::string export_title(const ExportSubject& subject, std::size_t clips);

// "kestrin-selection-3-clips.fcpxml", "kestrin-search-harbour-coast-12-clips.csv":
// lower-case words of letters and numbers of any script joined by hyphens,
// at most 60 characters before the count.
std::string export_file_name(const ExportSubject& subject, std::size_t clips, const std::string& extension);

// attachment; filename="<the name in ASCII>"; filename*=UTF-8''<the name
// percent-encoded>, so that every browser saves it under a name that says
// what it holds.
std::string attachment_disposition(const std::string& file_name);

}  // namespace kestrin::app::routes
