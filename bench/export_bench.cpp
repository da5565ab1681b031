// Exports at catalogue scale: `export_bench <workspace> <model stand-in>`,
// the workspace filled by `fill_catalogue <workspace>/data 10000 --search`.
// Gives every clip probed metadata (four frame rates, two picture sizes,
// every fourth a file timecode), then times GET /api/export of the whole
// catalogue in each format through the real binary: once as the browse
// order, once as a search whose every clip matches (so the ranked result is
// read page by page), and the EDL at its limit of 999 clips by id. Fails when
// a 10,000-clip export takes more than 2 s (median).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalogue.hpp"
#include "search_corpus.hpp"
#include "support/lib/http/raw_http.hpp"
#include "support/lib/processes/kestrin_instance.hpp"
#include "support/lib/stand_ins/model_stand_in_process.hpp"

namespace {

using namespace kestrin;
using Clock = std::chrono::steady_clock;

constexpr double TARGET_MS = 2000;
constexpr int RUNS = 5;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void give_metadata(const std::string& data) {
  catalog::Catalogue catalogue(data);
  catalogue.connect(catalog::Access::write, [](catalog::sqlite::Connection& db) {
    db.execute(
        "UPDATE clips SET metadata = json_object('duration', 5 + (rowid % 50) * 0.37, "
        "'width', CASE rowid % 3 WHEN 0 THEN 1280 ELSE 1920 END, 'height', CASE rowid % 3 WHEN 0 THEN 720 ELSE 1080 END, "
        "'fps', CASE rowid % 4 WHEN 0 THEN 23.976 WHEN 1 THEN 25.0 WHEN 2 THEN 29.97 ELSE 59.94 END, "
        "'codec', 'h264', 'stream', 0), "
        "source_timecode = CASE WHEN rowid % 4 = 1 THEN '10:00:00:00' ELSE '' END, "
        "source_reel = CASE WHEN rowid % 4 = 1 THEN 'A' || (rowid % 100) ELSE '' END");
  });
}

std::vector<std::string> first_ids(const std::string& data, int count) {
  catalog::Catalogue catalogue(data);
  return catalogue.connect(catalog::Access::read, [&](catalog::sqlite::Connection& db) {
    std::vector<std::string> ids;
    for (const auto& row : db.query("SELECT id FROM clips ORDER BY rowid LIMIT ?", {count}))
      ids.push_back(row["id"].get<std::string>());
    return ids;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: export_bench <workspace> <model stand-in>\n");
    return 2;
  }
  const std::string workspace = argv[1];
  const std::string data = workspace + "/data";
  give_metadata(data);
  std::string ids;
  for (const std::string& id : first_ids(data, 999)) ids += (ids.empty() ? "" : ",") + id;

  testing_support::ModelStandInProcess model(argv[2]);
  bench::SearchCorpus corpus;
  std::mt19937_64 random(7);
  model.control({{"embed_reply", {{"embeddings", {corpus.query_vector(3, random)}}}}});
  testing_support::KestrinInstance instance(
      {"--no-window"}, {{"KESTRIN_WORKSPACE", workspace}, {"KESTRIN_MODEL_PORT", std::to_string(model.port())}});

  auto timed = [&](const std::string& target, std::size_t& bytes) {
    auto started = Clock::now();
    auto answer = testing_support::http_get(instance.port(), target);
    const double time = milliseconds(Clock::now() - started);
    if (answer.status != 200) {
      std::fprintf(stderr, "%s answered %d: %s\n", target.c_str(), answer.status, answer.body.substr(0, 300).c_str());
      std::exit(1);
    }
    bytes = answer.body.size();
    return time;
  };
  // The first request waits for the search index of the new process.
  std::size_t bytes = 0;
  std::printf("first request: %.0f ms\n", timed("/api/clips?q=filename&page_size=1", bytes));

  bool met = true;
  struct Case {
    std::string name;
    std::string target;
    bool whole_catalogue;
  };
  std::vector<Case> cases;
  for (const char* format : {"csv", "fcpxml", "mlt", "ale"}) {
    cases.push_back({std::string(format) + ", every clip in browse order", std::string("/api/export?format=") + format,
                     true});
    // "filename" is a word of every clip's search text: all of them match.
    cases.push_back({std::string(format) + ", every clip as a ranked search",
                     std::string("/api/export?format=") + format + "&q=filename", true});
  }
  cases.push_back({"edl, 999 clips by id", "/api/export?format=edl&ids=" + ids, false});
  for (const Case& c : cases) {
    std::vector<double> times;
    for (int run = 0; run < RUNS; ++run) times.push_back(timed(c.target, bytes));
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf("%-42s median %7.1f ms   slowest %7.1f ms   %6.1f MB   (%d runs)\n", c.name.c_str(), median,
                times.back(), static_cast<double>(bytes) / 1e6, RUNS);
    if (c.whole_catalogue && median > TARGET_MS) met = false;
  }
  std::printf(met ? "target met: every 10,000-clip export within 2 s\n" : "TARGET MISSED\n");
  return met ? 0 : 1;
}
