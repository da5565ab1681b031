/*
 * Prepares the request for a clip description and checks the model's answer. encoded_frames reads
 * the still frames from the clip's cache folder, generate_payload wraps them with the prompt and
 * SCHEMA, and read_description takes the reply apart. The schema only asks for a shape, so
 * read_description checks the types again, refuses an answer without its essential parts and cuts
 * the rest to the limits.
 */
#include "local_ai/description.hpp"

#include <fstream>
#include <iterator>

#include "core/errors.hpp"
#include "core/hash.hpp"
#include "core/json_member.hpp"
#include "core/text.hpp"
#include "local_ai/model_server.hpp"
#include "media/frames.hpp"

namespace kestrin::local_ai {

// In the doubled braces the outer pair makes an object with one member; {"type", "string"} alone
// would become an array of two strings.
const Json SCHEMA = {
    {"type", "object"},
    {"properties",
     {
         {"title", {{"type", "string"}}},
         {"description", {{"type", "string"}}},
         {"keywords", {{"type", "array"}, {"items", {{"type", "string"}}}}},
         {"shot_type", {{"type", "string"}, {"enum", {"aerial", "ground", "uncertain"}}}},
     }},
    {"required", {"title", "description", "keywords", "shot_type"}},
};

namespace {

constexpr const char* INCOMPLETE = "AI returned an incomplete description. Retry this clip.";
constexpr const char* INVALID_KEYWORDS = "AI returned invalid keywords. Retry this clip.";
constexpr const char* CUT_OFF =
    "AI returned a description cut off at the model's output limit. Retry this clip.";

std::string read_frame(const std::filesystem::path& file) {
  std::error_code error;
  // A folder of that name, or a status check that fails, also counts as missing; a file that is
  // there but cannot be opened gets the IoFailure below.
  if (!std::filesystem::is_regular_file(file, error))
    throw FileMissing("A still frame of this clip is missing (" + file.filename().string() +
                      "). Retry this clip.");
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  if (in.is_open()) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad())
    throw IoFailure("A still frame of this clip cannot be read (" + file.filename().string() +
                    "). Retry this clip.");
  return bytes;
}

}  // namespace

std::vector<std::string> encoded_frames(const std::filesystem::path& cache) {
  // Every frame is read before any is encoded, so a missing one fails the
  // call before anything is sent.
  std::vector<std::string> frames;
  // Frames are numbered from 0, and their order here is the order in which the model receives
  // them.
  for (int n = 0; n < media::FRAME_COUNT; ++n) frames.push_back(read_frame(cache / media::frame_file_name(n)));
  for (auto& frame : frames) frame = base64(frame);
  return frames;
}

// "stream" is off so that the reply arrives as one JSON document, which Client::request parses
// whole. "num_predict" caps the answer at 400 tokens; an answer that reaches the cap comes back
// with the done_reason that read_description refuses. The low temperature and the fixed seed keep
// answers to the same frames close to each other.
Json generate_payload(const std::vector<std::string>& images) {
  return Json{
      {"model", std::string(VISION_MODEL)},
      {"prompt", std::string(PROMPT)},
      {"images", images},
      {"format", SCHEMA},
      {"stream", false},
      {"keep_alive", "15m"},
      {"options", {{"temperature", 0.1}, {"seed", 42}, {"num_ctx", 8192}, {"num_predict", 400}}},
  };
}

Json read_description(const Json& reply) {
  // The model stopped at its output limit: whatever it wrote is unfinished.
  const Json* done_reason = json_member(reply, "done_reason", JsonType::text);
  if (done_reason && *done_reason == "length") throw InvalidInput(CUT_OFF);
  const Json* response = json_member(reply, "response", JsonType::text);
  if (!response) throw InvalidInput(INCOMPLETE);
  // The answer is JSON inside a JSON string, so it needs a second parse; text that does not parse
  // fails with the parser's own message, not with INCOMPLETE.
  Json answer = parse_json(response->get_ref<const std::string&>());
  if (!answer.is_object()) throw InvalidInput(INCOMPLETE);

  const Json* title = json_member(answer, "title", JsonType::text);
  const Json* description = json_member(answer, "description", JsonType::text);
  // The title must hold something visible, while the description only has to be present and may be
  // empty.
  if (!title || is_blank(title->get_ref<const std::string&>()) || !description) throw InvalidInput(INCOMPLETE);

  const Json* keywords = json_member(answer, "keywords", JsonType::array);
  if (!keywords) throw InvalidInput(INVALID_KEYWORDS);
  // The whole list is checked before it is cut, so a wrong entry beyond KEYWORD_COUNT_LIMIT still
  // refuses the answer.
  for (const auto& keyword : *keywords)
    if (!keyword.is_string()) throw InvalidInput(INVALID_KEYWORDS);

  // A missing, mistyped or unknown shot type is no reason to refuse the answer: "drone", for
  // example, is stored as "uncertain".
  std::string shot_type = "uncertain";
  if (const Json* given = json_member(answer, "shot_type", JsonType::text)) {
    const auto& text = given->get_ref<const std::string&>();
    if (text == "aerial" || text == "ground") shot_type = text;
  }

  Json kept_keywords = Json::array();
  for (const auto& keyword : *keywords) {
    // Surplus keywords are dropped from the end, so the model's first ones are kept.
    if (kept_keywords.size() == KEYWORD_COUNT_LIMIT) break;
    kept_keywords.push_back(first_code_points(keyword.get_ref<const std::string&>(), KEYWORD_LENGTH_LIMIT));
  }
  // The result is built anew from the four checked fields, so extra members of the answer are left
  // behind. Titles and descriptions that are too long are shortened by code points, not refused.
  return Json{
      {"title", first_code_points(title->get_ref<const std::string&>(), TITLE_LIMIT)},
      {"description", first_code_points(description->get_ref<const std::string&>(), DESCRIPTION_LIMIT)},
      {"keywords", std::move(kept_keywords)},
      {"shot_type", shot_type},
  };
}

}  // namespace kestrin::local_ai
