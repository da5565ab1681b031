#pragma once
// What the user adds to a catalogued clip: the favourite mark, and a title,
// description and keywords laid over the model's description, with the
// search embedding rebuilt at once so that search finds the corrected text.
#include <string>

#include "catalog/store/store.hpp"
#include "core/json.hpp"
#include "local_ai/client.hpp"

namespace kestrin::catalog {

inline constexpr size_t MAX_TITLE_LENGTH = 180;
inline constexpr size_t MAX_DESCRIPTION_LENGTH = 1600;
inline constexpr size_t MAX_KEYWORDS = 30;
inline constexpr size_t MAX_KEYWORD_LENGTH = 60;

class Curation {
 public:
  Curation(Store& store, const local_ai::Client& local_ai);

  // Sets (true) or clears (false) the mark. NotFound "Clip not found";
  // InvalidInput "Selection must be true or false." for anything but a JSON
  // boolean.
  void favourite(const std::string& clip_id, const Json& value);

  // Stores `title`, `description` (both trimmed) and `keywords` (as sent) of
  // the request body as the clip's overrides, with the embedding of its new
  // search text and the time of the edit, in one statement. Lengths count code
  // points before trimming. Fails, in this order, with NotFound, InvalidInput
  // for a clip that is not ready and for each field, and with the failure of
  // the embedding; nothing is stored then.
  void edit(const std::string& clip_id, const Json& values);

 private:
  Store& store_;
  const local_ai::Client& local_ai_;
};

}  // namespace kestrin::catalog
