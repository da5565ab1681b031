/*
 * Makes up a model's answers from hashes, so that equal input gives equal output without a model.
 * Clip descriptions come from a Picker seeded with the frames' digests, which chooses from fixed
 * word lists. Embeddings add up one hashed vector per word and scale the sum. Changing a list, the
 * order of the draws or a hashed string changes the answers.
 */
#include "answers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/hash.hpp"
#include "core/text.hpp"

namespace kestrin::stand_in {
namespace {

const std::vector<std::string> SUBJECTS = {
    "coastline", "forest",  "city street", "river",   "mountain ridge", "harbour", "wheat field", "bridge",
    "market",    "desert",  "lake",        "highway", "rooftops",       "waterfall", "vineyard", "railway"};
const std::vector<std::string> QUALITIES = {"bright", "dark",  "misty",  "busy",  "quiet", "wide",
                                            "narrow", "green", "golden", "snowy", "rainy", "calm"};
const std::vector<std::string> LIGHTS = {"morning light", "midday sun", "dusk", "night", "overcast sky", "sunset"};
const std::vector<std::string> SHOT_TYPES = {"aerial", "ground", "uncertain"};

// An endless, reproducible stream of numbers drawn from a digest.
class Picker {
 public:
  explicit Picker(std::string seed) : seed_(std::move(seed)) {}
  size_t next(size_t bound) {
    // The counter gives each draw a digest of its own; the seed alone would repeat the same
    // number.
    std::string digest = sha256_hex(seed_ + "#" + std::to_string(counter_++));
    // Twelve hex digits are 48 bits, which fit an unsigned long long. `bound` must not be zero.
    return std::stoull(digest.substr(0, 12), nullptr, 16) % bound;
  }
  const std::string& pick(const std::vector<std::string>& words) { return words[next(words.size())]; }

 private:
  std::string seed_;
  unsigned counter_ = 0;
};

// Splits folded text into words: "Dusk, river_2" gives "dusk" and "river_2". Text without any word
// characters gives an empty list.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The unsigned type matters: isalnum must not get a negative value, and bytes from 0x80 up would
  // compare as negative in a signed char.
  for (unsigned char c : case_fold(text)) {
    // Bytes of non-ASCII characters count as letters.
    if (std::isalnum(c) || c == '_' || c >= 0x80) {
      word += static_cast<char>(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has unspecified contents, so it is cleared before it is used again.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

void add_word_vector(std::vector<double>& sum, const std::string& word) {
  std::vector<double> vector;
  // One digest has 64 hex digits and so gives 32 numbers; 768 dimensions take 24 blocks. Byte 0
  // becomes -1 and byte 255 becomes 1.
  for (size_t block = 0; vector.size() < EMBEDDING_DIMENSION; ++block) {
    std::string digest = sha256_hex(word + "/" + std::to_string(block));
    for (size_t i = 0; i + 2 <= digest.size() && vector.size() < EMBEDDING_DIMENSION; i += 2)
      vector.push_back(std::stoi(digest.substr(i, 2), nullptr, 16) / 127.5 - 1.0);
  }
  double norm = 0;
  for (double v : vector) norm += v * v;
  norm = std::sqrt(norm);
  // No byte maps to exactly 0, so the norm cannot be zero. Dividing by it gives each word the same
  // weight, and a repeated word counts each time.
  for (size_t i = 0; i < EMBEDDING_DIMENSION; ++i) sum[i] += vector[i] / norm;
}

}  // namespace

Json describe_frames(const std::vector<std::string>& frames) {
  std::string seed;
  // Each digest has a fixed length, so the seed depends on the order of the frames and on where
  // one ends. No frames give an empty seed, which still works.
  for (const auto& frame : frames) seed += sha256_hex(frame);
  Picker picker(seed);
  const std::string& quality = picker.pick(QUALITIES);
  const std::string& subject = picker.pick(SUBJECTS);
  std::string second = picker.pick(SUBJECTS);
  while (second == subject) second = picker.pick(SUBJECTS);
  const std::string& light = picker.pick(LIGHTS);

  Json keywords = Json::array({quality, subject, second, light});
  // One keyword per frame, so a change in any frame shows in the answer.
  for (const auto& frame : frames) {
    Picker frame_picker(sha256_hex(frame));
    std::string word = frame_picker.pick(SUBJECTS);
    // A word that is already present is left out, so two frames can share one keyword.
    if (std::find(keywords.begin(), keywords.end(), word) == keywords.end()) keywords.push_back(word);
  }
  // Fills up to eight; many different frames can give more. The loop ends because at most four
  // words are missing and eleven qualities are still unused.
  while (keywords.size() < 8) {
    std::string word = picker.pick(QUALITIES);
    if (std::find(keywords.begin(), keywords.end(), word) == keywords.end()) keywords.push_back(word);
  }

  std::string title = quality + " " + subject + " and " + second + " in " + light;
  title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  std::string description = "A " + quality + " view of a " + subject + " with a " + second + " in " + light +
                            ". Made up by the model stand-in from the frames' bytes.";
  return Json{{"title", title},
              {"description", description},
              {"keywords", keywords},
              {"shot_type", picker.pick(SHOT_TYPES)}};
}

// The order of the words hardly matters, since their vectors are simply added.
std::vector<double> embedding_of(const std::string& text, size_t dimensions) {
  std::vector<double> sum(EMBEDDING_DIMENSION, 0.0);
  auto words = words_of(text);
  if (words.empty()) words.push_back("");  // an empty text still has a direction
  for (const auto& word : words) add_word_vector(sum, word);
  // Zero, or a number not below the full dimension, keeps the whole vector. Cutting shortens its
  // length, so the scaling comes afterwards.
  if (dimensions > 0 && dimensions < sum.size()) sum.resize(dimensions);
  double norm = 0;
  for (double v : sum) norm += v * v;
  norm = std::sqrt(norm);
  for (double& v : sum) v /= norm;
  return sum;
}

}  // namespace kestrin::stand_in
