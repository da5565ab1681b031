/*
 * Builds a fixed set of topics, each a direction in vector space plus a short word list, and draws
 * descriptions, clip vectors and queries from them. The constructor makes the topics from its own
 * generator; after that the object does not change, and the randomness of a draw comes from the
 * generator the caller passes in. A text and its vector are tied together only by the topic
 * number, so a caller has to give both calls the same one.
 */
#pragma once
// Generated catalogue content for the search benchmarks: descriptions of
// realistic length drawn from topic and general footage words, and
// 768-component unit embeddings that cluster around topic directions with a
// strength that varies per clip, as a text model's vectors do. A query near a
// topic then scores that topic's clips from about 0.2 to 0.6, across the
// threshold, and everything else near 0.
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/lib/random_vectors.hpp"

namespace kestrin::bench {

class SearchCorpus {
 public:
  // Topic arguments index the member vectors unchecked and must stay below this. search_bench
  // queries topics 0 to 19, so it needs at least 20.
  static constexpr std::size_t TOPICS = 60;
  // flat_scan in search_bench reads vectors in steps of 16, so this must stay a multiple of 16
  // (768 is 48 steps).
  static constexpr std::size_t DIMENSION = 768;

  SearchCorpus() {
    // The seed is fixed so that a corpus built in another process gets the same centres; with a
    // different seed, queries would no longer point towards clips stored earlier.
    std::mt19937_64 random(42);
    for (std::size_t topic = 0; topic < TOPICS; ++topic) {
      centres_.push_back(testing_support::random_unit_vector(DIMENSION, random));
      std::vector<std::string> words;
      // Steps of 13 from topic * 7, wrapping at the end of the list: topic 0 takes entries 0, 13,
      // 26 and so on (aerial, boats, sky). Topics can overlap: topic 13 starts at 91, topic 0's
      // eighth entry, and shares five entries with it.
      for (int i = 0; i < 12; ++i)
        words.push_back(WORDS[(topic * 7 + static_cast<std::size_t>(i) * 13) % WORDS.size()]);
      topic_words_.push_back(words);
    }
  }

  Json description(std::size_t topic, std::mt19937_64& random) const {
    auto word = [&](double topical) {
      // The general draw can also land on one of the topic's words, so their real share is
      // slightly above `topical`.
      return std::bernoulli_distribution(topical)(random) ? pick(topic_words_[topic], random) : pick(WORDS, random);
    };
    auto join = [](std::string& text, const std::string& word) {
      if (!text.empty()) text += ' ';
      text += word;
    };
    std::string title;
    // The count is drawn once, in the initialiser: 4 to 10 words. It is never 0, which the access
    // to title[0] below relies on.
    for (int i = 0, n = 4 + static_cast<int>(random() % 7); i < n; ++i) join(title, word(0.6));
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    std::string text;
    for (int sentence = 0, n = 1 + static_cast<int>(random() % 3); sentence < n; ++sentence) {
      std::string line;
      // 8 to 17 words, so line[0] exists as well.
      for (int i = 0, words = 8 + static_cast<int>(random() % 10); i < words; ++i) join(line, word(0.4));
      line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
      join(text, line + ".");
    }
    Json keywords = Json::array();
    // 8 to 16 keywords, drawn independently, so one can occur twice.
    for (int i = 0, n = 8 + static_cast<int>(random() % 9); i < n; ++i) keywords.push_back(word(0.7));
    const char* kinds[] = {"aerial", "ground", "uncertain"};
    return Json{{"title", title}, {"description", text}, {"keywords", keywords}, {"shot_type", kinds[random() % 3]}};
  }

  std::vector<double> clip_vector(std::size_t topic, std::mt19937_64& random) const {
    // Against a query vector of strength 0.75 a clip scores about strength * 0.75: 0.3 gives
    // roughly 0.23, 0.8 gives 0.6.
    double strength = std::uniform_real_distribution<double>(0.3, 0.8)(random);
    return mixed(centres_[topic], strength, random);
  }

  std::vector<double> query_vector(std::size_t topic, std::mt19937_64& random) const {
    return mixed(centres_[topic], 0.75, random);
  }

  std::string query_text(std::size_t topic, std::mt19937_64& random) const {
    std::string text = pick(topic_words_[topic], random);
    text += ' ';
    text += pick(topic_words_[topic], random);
    text += ' ';
    text += pick(WORDS, random);
    return text;
  }

 private:
  // The list must not be empty, as the remainder would divide by zero. The result refers into the
  // list.
  static const std::string& pick(const std::vector<std::string>& words, std::mt19937_64& random) {
    return words[random() % words.size()];
  }

  // strength·centre plus the rest in a random direction, scaled to length 1.
  static std::vector<double> mixed(const std::vector<double>& centre, double strength, std::mt19937_64& random) {
    // Not made perpendicular to the centre, but in this many dimensions two random directions
    // nearly are.
    std::vector<double> noise = testing_support::random_unit_vector(DIMENSION, random);
    std::vector<double> vector(DIMENSION);
    // Squares of the two weights add up to 1, so the length starts near 1: 0.75 leaves about 0.66
    // for the noise. A strength above 1 would give NaN.
    double rest = std::sqrt(1 - strength * strength), sum = 0;
    for (std::size_t i = 0; i < DIMENSION; ++i) {
      vector[i] = strength * centre[i] + rest * noise[i];
      sum += vector[i] * vector[i];
    }
    for (double& value : vector) value /= std::sqrt(sum);
    return vector;
  }

  // Keep entries free of spaces and URL characters: search_bench's url_words encodes only the
  // spaces between words. Adding or removing entries changes the topics' lists. night, market and
  // glass stand twice and are drawn more often.
  inline static const std::vector<std::string> WORDS = {
      "aerial",    "view",         "city",      "skyline",    "night",      "lights",   "traffic",    "street",
      "people",    "walking",      "crowd",     "market",     "harbour",    "boats",    "fishing",    "sea",
      "waves",     "coast",        "cliffs",    "beach",      "sand",       "sunset",   "sunrise",    "golden",
      "hour",      "clouds",       "sky",       "blue",       "storm",      "rain",     "snow",       "winter",
      "mountain",  "peak",         "valley",    "forest",     "trees",      "autumn",   "leaves",     "river",
      "bridge",    "water",        "lake",      "reflection", "drone",      "slow",     "motion",     "close",
      "wide",      "shot",         "timelapse", "road",       "cars",       "highway",  "train",      "station",
      "platform",  "airport",      "plane",     "runway",     "industrial", "factory",  "smoke",      "chimney",
      "farm",      "field",        "wheat",     "tractor",    "cows",       "sheep",    "horse",      "village",
      "church",    "tower",        "castle",    "ruins",      "old",        "town",     "square",     "fountain",
      "park",      "children",     "playing",   "dog",        "running",    "cyclist",  "bicycle",    "office",
      "desk",      "computer",     "hands",     "typing",     "kitchen",    "cooking",  "food",       "restaurant",
      "table",     "glass",        "wine",      "coffee",     "cup",        "window",   "interior",   "living",
      "room",      "sofa",         "lamp",      "evening",    "morning",    "fog",      "mist",       "haze",
      "desert",    "dunes",        "camel",     "palm",       "tropical",   "island",   "reef",       "coral",
      "fish",      "underwater",   "diver",     "surfing",    "surfer",     "boat",     "sail",       "yacht",
      "marina",    "port",         "container", "ship",       "crane",      "cargo",    "warehouse",  "construction",
      "site",      "workers",      "helmet",    "concrete",   "steel",      "building", "facade",     "glass",
      "modern",    "architecture", "apartment", "balcony",    "rooftop",    "neon",     "sign",       "rainy",
      "umbrella",  "puddle",       "night",     "market",     "stall",      "fruit",    "vegetables", "flowers",
      "garden",    "bees",         "butterfly", "bird",       "flying",     "flock",    "seagull",    "eagle",
      "wildlife",  "deer",         "fox",       "bear",       "wolf",       "elephant", "giraffe",    "zebra",
      "savanna",   "safari",       "jeep",      "dust",       "track",      "trail",    "hiking",     "hikers",
      "backpack",  "tent",         "camping",   "campfire",   "stars",      "milky",    "way",        "moon",
      "eclipse",   "aurora",       "northern",  "ice",        "glacier",    "iceberg",  "polar",      "frozen",
      "waterfall", "canyon",       "rocks",     "cave",       "volcano",    "lava",     "geyser",     "steam",
      "hot",       "spring",       "festival",  "fireworks",  "concert",    "stage",    "dancers",    "music",
      "guitar",    "drums",        "singer",    "audience",   "stadium",    "football", "match",      "players",
      "tennis",    "court",        "swimming",  "pool",       "gym",        "yoga",     "runner",     "marathon",
      "finish"};

  // Both vectors are indexed by topic and filled together in the constructor.
  std::vector<std::vector<double>> centres_;
  std::vector<std::vector<std::string>> topic_words_;
};

}  // namespace kestrin::bench
