// Start-up at catalogue scale: `startup_bench <data folder> [starts]`, the
// data folder filled by `fill_catalogue <data folder> <rows> --search`. Each
// start constructs the catalogue and times until its first search is
// answered (in keyword mode: nothing listens for the query's vector, and the
// search waits for the index all the same). The first start after the fill
// reads every vector from its text and every clip's words from its
// description, and keeps their compact copies; the later ones read those.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "catalog/catalogue.hpp"
#include "local_ai/client.hpp"

namespace {

using namespace kestrin;
using Clock = std::chrono::steady_clock;

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: startup_bench <data folder> [starts]\n");
    return 2;
  }
  const int starts = argc == 3 ? std::stoi(argv[2]) : 4;
  std::printf("load average before: %s\n", load_average().c_str());
  catalog::CatalogueTools tools;
  tools.local_ai = std::make_shared<const local_ai::Client>("127.0.0.1:1");  // nothing listens
  catalog::BrowseRequest request;
  request.query = "harbour";
  for (int start = 0; start < starts; ++start) {
    auto opened = Clock::now();
    catalog::Catalogue catalogue(argv[1], tools);
    auto total = catalogue.browse(request)["total"];
    double seconds = std::chrono::duration<double>(Clock::now() - opened).count();
    auto again = Clock::now();
    catalogue.browse(request);
    double search = std::chrono::duration<double>(Clock::now() - again).count();
    std::printf("%s: first search answered after %.2f s (%s matches; the same search alone %.3f s)\n",
                start == 0 ? "first start, from the rows' text" : "next start, kept copies", seconds,
                to_json_text(total).c_str(), search);
    if (start > 0) continue;
    // The copies are kept in the background after the first build; a run
    // of the program lasts long enough for that, this one waits for it.
    auto missing = [&] {
      return catalogue
          .connect(catalog::Access::read,
                   [](catalog::sqlite::Connection& db) {
                     return db.query_value(
                         "SELECT 2 * (SELECT COUNT(*) FROM clips WHERE typeof(embedding) = 'text') - "
                         "(SELECT COUNT(*) FROM clip_vectors) - (SELECT COUNT(*) FROM clip_index_rows)");
                   })
          .get<std::int64_t>();
    };
    while (missing() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("copies kept %.1f s after the start\n", std::chrono::duration<double>(Clock::now() - opened).count());
  }
  std::printf("load average after: %s\n", load_average().c_str());
  return 0;
}
