// The state summary at catalogue scale: `summary_bench <data folder>
// [cache folders]`, the data folder filled by `fill_catalogue <data folder>
// <rows> --search`. Times Catalogue::state() (what GET /api/state answers
// from) when idle, right after favourite commits and while another thread
// commits clips as an analysis does, against the summary's four queries read
// from the table as before; then, with that many clip cache folders of five
// frames each laid out, the cache statistics polled while their snapshot
// expires, against one walk.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/cache/cache_statistics.hpp"
#include "catalog/catalogue.hpp"

namespace {

using namespace kestrin;
using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

void report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  auto at = [&](double share) { return times[std::min(times.size() - 1, static_cast<std::size_t>(share * times.size()))]; };
  std::printf("%-58s median %8.3f ms   p99 %8.3f ms   max %8.3f ms   (%zu runs)\n", what, at(0.5), at(0.99),
              times.back(), times.size());
}

template <class Work>
double timed(Work&& work) {
  auto started = Clock::now();
  work();
  return milliseconds(Clock::now() - started);
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void summary_figures(catalog::Catalogue& catalogue) {
  std::vector<std::string> ids;
  catalogue.connect(catalog::Access::read, [&](catalog::sqlite::Connection& db) {
    for (auto& row : db.query("SELECT id FROM clips ORDER BY rowid LIMIT 500")) ids.push_back(row["id"]);
  });
  catalog::BrowseRequest request;
  request.query = "harbour";
  catalogue.browse(request);  // the index is built before the figures are taken

  std::vector<double> idle, after_commit, commits;
  for (int i = 0; i < 1000; ++i) idle.push_back(timed([&] { catalogue.state(); }));
  for (int i = 0; i < 200; ++i) {
    const std::string& id = ids[static_cast<std::size_t>(i) % ids.size()];
    commits.push_back(timed([&] { catalogue.favourite(id, i % 2 == 0); }));
    after_commit.push_back(timed([&] { catalogue.state(); }));
  }
  report("state, idle", idle);
  report("favourite commit", commits);
  report("state right after a favourite commit", after_commit);

  // A scan: each clip's analysis ends in a commit of its seconds and status.
  std::atomic<bool> scanning{true};
  std::atomic<int> written{0};
  std::jthread scan([&] {
    for (std::size_t i = 0; scanning; ++i) {
      catalogue.connect(catalog::Access::write, [&](catalog::sqlite::Connection& db) {
        db.execute("UPDATE clips SET seconds = ?, status = 'ready', updated = ? WHERE id = ?",
                   {12.5 + static_cast<double>(i % 7), 1.7e9 + static_cast<double>(i), ids[i % ids.size()]});
      });
      ++written;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<double> during;
  for (int i = 0; i < 1000; ++i) {
    during.push_back(timed([&] { catalogue.state(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  scanning = false;
  scan.join();
  report("state while a scan commits", during);
  std::printf("  (%d clip commits meanwhile)\n", written.load());

  // What every poll after a commit did before: the four queries.
  std::vector<double> queried;
  for (int i = 0; i < 3; ++i)
    queried.push_back(timed([&] {
      catalogue.connect(catalog::Access::read, [](catalog::sqlite::Connection& db) {
        db.query("SELECT status, COUNT(*) AS n FROM clips GROUP BY status");
        db.query("SELECT COUNT(*) AS total, COALESCE(SUM(size), 0) AS bytes, COALESCE(SUM(favourite), 0) AS "
                 "favourites, COALESCE(SUM(seconds), 0) AS seconds FROM clips");
        db.query("SELECT location, COUNT(*) AS count FROM clips GROUP BY location ORDER BY location");
        db.query("SELECT DISTINCT root FROM clips ORDER BY root");
      });
    }));
  report("the summary's queries on the table (the former path)", queried);
}

void cache_figures(const std::filesystem::path& data, long folders) {
  namespace fs = std::filesystem;
  const fs::path cache = data / "cache";
  auto laid = timed([&] {
    for (long i = 0; i < folders; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "%024lx", i);
      fs::create_directories(cache / name);
      for (int frame = 0; frame < 5; ++frame)
        std::ofstream(cache / name / ("frame-" + std::to_string(frame) + ".jpg")) << "jpeg";
    }
  });
  std::printf("laid out %ld cache folders in %.0f ms\n", folders, laid);
  catalog::Store store(data.string());
  std::vector<double> walks;
  for (int i = 0; i < 3; ++i) {
    catalog::CacheStatistics fresh(store, cache);
    walks.push_back(timed([&] { fresh.cache_stats(true); }));
  }
  report("one walk of the cache (what each expired poll paid)", walks);

  // Snapshots that expire every half second: polls across several renewals.
  catalog::CacheStatistics statistics(store, cache, 0.5);
  double first = timed([&] { statistics.cache_stats(); });
  std::vector<double> polls;
  auto until = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < until) {
    polls.push_back(timed([&] { statistics.cache_stats(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("first call (walks, as at start): %.0f ms\n", first);
  report("cache statistics polled while snapshots expire", polls);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: summary_bench <data folder> [cache folders]\n");
    return 2;
  }
  std::printf("load average before: %s\n", load_average().c_str());
  {
    catalog::Catalogue catalogue(argv[1]);
    summary_figures(catalogue);
  }
  if (argc == 3) cache_figures(argv[1], std::stol(argv[2]));
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
