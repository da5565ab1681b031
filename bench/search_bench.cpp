// Search at catalogue scale: `search_bench <workspace> <model stand-in>`,
// the workspace filled by `fill_catalogue <workspace>/data <rows> --search`.
// Reports the memory the search index adds per clip, a flat scan over the
// same vectors held as float32 in one array (the practical lower bound of a
// query), and query-mode and browse-mode pages through the HTTP route of the
// real binary, median and 95th percentile.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalogue.hpp"
#include "catalog/search/stored_embedding.hpp"
#include "local_ai/client.hpp"
#include "search_corpus.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace {

using namespace kestrin;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

long resident_kilobytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Spread {
  double median, p95;
};

Spread spread_of(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)]};
}

Spread report(const char* what, const std::vector<double>& times) {
  Spread s = spread_of(times);
  std::printf("%-52s median %7.2f ms   p95 %7.2f ms   (%zu runs)\n", what, s.median, s.p95, times.size());
  return s;
}

// Every stored vector as float32 in one array, in browse order.
struct FlatVectors {
  std::vector<float> values;
  std::size_t count = 0;
};

FlatVectors load_flat(catalog::Catalogue& catalogue) {
  FlatVectors flat;
  catalogue.connect(catalog::Access::read, [&](catalog::sqlite::Connection& db) {
    catalog::sqlite::Statement rows(db, "SELECT embedding FROM clips ORDER BY location, relative_path, id");
    while (rows.step()) {
      auto vector = catalog::stored_embedding_text(rows.text(0));
      if (!vector || vector->size() != bench::SearchCorpus::DIMENSION) continue;
      for (double value : *vector) flat.values.push_back(static_cast<float>(value));
      ++flat.count;
    }
  });
  return flat;
}

// Scores every vector and selects the best `wanted`: what any exact search
// over float32 vectors must at least do.
double flat_scan(const FlatVectors& flat, const std::vector<float>& query, std::size_t wanted) {
  const std::size_t n = bench::SearchCorpus::DIMENSION;
  std::vector<std::pair<float, std::uint32_t>> scores(flat.count);
  auto started = Clock::now();
  for (std::size_t clip = 0; clip < flat.count; ++clip) {
    const float* vector = flat.values.data() + clip * n;
    float lanes[16] = {};
    for (std::size_t i = 0; i < n; i += 16)
      for (std::size_t k = 0; k < 16; ++k) lanes[k] += query[i + k] * vector[i + k];
    float sum = 0;
    for (float lane : lanes) sum += lane;
    scores[clip] = {sum, static_cast<std::uint32_t>(clip)};
  }
  std::nth_element(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(wanted), scores.end(),
                   [](auto& a, auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  std::sort(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(wanted),
            [](auto& a, auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
  return milliseconds(Clock::now() - started);
}

std::string url_words(const std::string& text) {
  std::string encoded = text;
  std::replace(encoded.begin(), encoded.end(), ' ', '+');
  return encoded;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: search_bench <workspace> <model stand-in>\n");
    return 2;
  }
  const std::string workspace = argv[1];
  bench::SearchCorpus corpus;
  std::mt19937_64 random(7);
  std::size_t clips = 0;
  std::vector<double> flat_medians;  // best 60, best 3060
  bool targets_met = true;

  {
    // The index in this process: its build time and what it adds to memory.
    malloc_trim(0);
    long before = resident_kilobytes();
    auto started = Clock::now();
    catalog::CatalogueTools tools;
    tools.local_ai = std::make_shared<const local_ai::Client>("127.0.0.1:1");  // nothing listens
    catalog::Catalogue catalogue(workspace + "/data", tools);
    catalog::BrowseRequest request;
    request.query = "warm";
    catalogue.browse(request);  // waits for the index
    double build = milliseconds(Clock::now() - started);
    malloc_trim(0);
    long after = resident_kilobytes();
    struct mallinfo2 heap = mallinfo2();
    std::printf("heap in use %.1f MB, free in heap %.1f MB, mmapped %.1f MB\n", heap.uordblks / 1e6,
                heap.fordblks / 1e6, heap.hblkhd / 1e6);
    clips = catalogue.browse(catalog::BrowseRequest{})["total"].get<std::size_t>();
    std::size_t held = catalogue.search_index_bytes();
    std::printf("clips: %zu\n", clips);
    std::printf("index build at open: %.0f ms\n", build);
    std::printf("resident memory added: %.0f bytes per clip (%.1f MB); index arrays: %.0f bytes per clip\n",
                static_cast<double>(after - before) * 1024 / static_cast<double>(clips),
                static_cast<double>(after - before) / 1024, static_cast<double>(held) / static_cast<double>(clips));

    FlatVectors flat = load_flat(catalogue);
    // The next start: the vectors kept by the first build are read instead
    // of their text. Timed from the catalogue's construction to the first
    // search answered (in keyword mode here: nothing listens for the query's
    // vector, and the search still waits for the index).
    for (int start = 0; start < 3; ++start) {
      auto opened = Clock::now();
      catalog::Catalogue next(workspace + "/data", tools);
      next.browse(request);
      std::printf("next start, first search answered after: %.0f ms\n", milliseconds(Clock::now() - opened));
    }
    for (std::size_t wanted : {60, 3060}) {
      std::vector<double> times;
      for (int run = 0; run < 40; ++run) {
        std::vector<double> vector = corpus.query_vector(random() % bench::SearchCorpus::TOPICS, random);
        times.push_back(flat_scan(flat, std::vector<float>(vector.begin(), vector.end()), wanted));
      }
      flat_medians.push_back(
          report(wanted == 60 ? "flat float32 scan, best 60" : "flat float32 scan, best 3060", times).median);
    }
  }

  testing_support::ModelStandInProcess model(argv[2]);
  testing_support::KestrinInstance instance(
      {"--no-window"}, {{"KESTRIN_WORKSPACE", workspace}, {"KESTRIN_MODEL_PORT", std::to_string(model.port())}});
  auto get = [&](const std::string& target) {
    auto started = Clock::now();
    auto answer = testing_support::http_get(instance.port(), target);
    if (answer.status != 200) {
      std::fprintf(stderr, "%s answered %d: %s\n", target.c_str(), answer.status, answer.body.c_str());
      std::exit(1);
    }
    return std::pair(milliseconds(Clock::now() - started), answer);
  };

  // Twenty queries near twenty topics; each vector reaches the client's cache
  // once, as the next pages of a search find it there.
  std::vector<std::string> queries;
  for (std::size_t topic = 0; topic < 20; ++topic) {
    std::string text = corpus.query_text(topic, random);
    model.control({{"embed_reply", {{"embeddings", {corpus.query_vector(topic, random)}}}}});
    auto [time, answer] = get("/api/clips?q=" + url_words(text));
    if (topic == 0)
      std::printf("first query (waits for the index of the new process): %.0f ms; total %s, mode %s\n", time,
                  to_json_text(answer.json()["total"]).c_str(), answer.json()["mode"].get<std::string>().c_str());
    queries.push_back(text);
  }
  for (std::int64_t offset : {0, 3000}) {
    std::vector<double> times;
    for (int round = 0; round < 10; ++round)
      for (const auto& text : queries)
        times.push_back(get("/api/clips?q=" + url_words(text) + "&offset=" + std::to_string(offset)).first);
    Spread query = report(
        offset == 0 ? "query mode, first page of 60 (HTTP)" : "query mode, page of 60 at offset 3000 (HTTP)", times);
    double ratio = query.median / flat_medians[offset == 0 ? 0 : 1];
    std::printf("%52s %.2f times the flat scan\n", "", ratio);
    if (query.median > 50 || ratio > 3) targets_met = false;
  }
  struct Page {
    const char* name;
    std::string target;
  };
  for (const Page& page : {Page{"browse mode, first page of 60 (HTTP)", "/api/clips"},
                           Page{"browse mode, page at offset 3000 (HTTP)", "/api/clips?offset=3000"},
                           Page{"browse mode, one location (HTTP)", "/api/clips?location=Location+7&offset=600"},
                           Page{"browse mode, kind aerial (HTTP)", "/api/clips?kind=aerial&offset=3000"},
                           Page{"browse mode, status ready (HTTP)", "/api/clips?status=ready&offset=3000"},
                           Page{"browse mode, favourites (HTTP)", "/api/clips?favourite=1&offset=600"}}) {
    std::vector<double> times;
    for (int run = 0; run < 100; ++run) times.push_back(get(page.target).first);
    report(page.name, times);
  }
  std::printf("query mode targets (50 ms median, 3 times the flat scan): %s\n", targets_met ? "met" : "MISSED");
  return targets_met ? 0 : 1;
}
