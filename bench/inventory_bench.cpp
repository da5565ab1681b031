// Full inventory throughput: every file of a tree of 50,000 empty video-named
// files registered and queued, against a walk that only lists the same tree in
// the same run. Tree: 20 top-level folders with 25 sub-folders each (520
// folders with files: 100 in each sub-folder, none at the top), names in mixed
// letter case.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalog/catalogue.hpp"
#include "platform/file_system.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace {

using kestrin::testing_support::TemporaryFolder;
using Clock = std::chrono::steady_clock;

constexpr int TOP_FOLDERS = 20;
constexpr int SUB_FOLDERS = 25;
constexpr int FILES_PER_FOLDER = 100;

const char* const EXTENSIONS[] = {".mov", ".MP4", ".mxf", ".mts"};

void create_empty_file(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot create " + path);
  ::close(descriptor);
}

std::string build_tree(const std::string& root) {
  char name[64];
  for (int top = 0; top < TOP_FOLDERS; ++top) {
    std::snprintf(name, sizeof name, "/%s %02d", top % 3 ? "Shoot" : "archive", top);
    std::string top_folder = root + name;
    for (int sub = 0; sub < SUB_FOLDERS; ++sub) {
      std::snprintf(name, sizeof name, "/%s_%02d", sub % 2 ? "Day" : "card", sub);
      std::string folder = top_folder + name;
      std::filesystem::create_directories(folder);
      for (int file = 0; file < FILES_PER_FOLDER; ++file) {
        std::snprintf(name, sizeof name, "/%s_%03d%s", file % 2 ? "Take" : "shot", file, EXTENSIONS[file % 4]);
        create_empty_file(folder + name);
      }
    }
  }
  return root;
}

// The lower bound: list every folder once, nothing else.
std::size_t list_only(const std::string& root) {
  std::size_t files = 0;
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    std::string folder = std::move(pending.back());
    pending.pop_back();
    for (auto& entry : kestrin::platform::list_folder(folder)) {
      if (entry.type == kestrin::platform::EntryType::folder) pending.push_back(folder + "/" + entry.name);
      else ++files;
    }
  }
  return files;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double inventory_seconds(const std::string& data, const std::string& root, std::int64_t expected) {
  kestrin::catalog::Catalogue catalogue(data);
  // An earlier inventory of the same catalogue waits in review.
  if (catalogue.job().value("state", "") == "review") catalogue.end_scan();
  auto start = Clock::now();
  catalogue.start_scan(root, 100, nullptr, true);
  catalogue.worker().wait();
  double elapsed = seconds_since(start);
  kestrin::Json job = catalogue.job();
  if (job.value("state", "") != "review" || job.value("total", 0) != expected)
    throw std::runtime_error("the inventory did not end in review with every file: " + kestrin::to_json_text(job));
  return elapsed;
}

}  // namespace

int main() {
  TemporaryFolder folder;
  std::string root = build_tree(folder.text() + "/Footage");
  const std::int64_t files = std::int64_t{TOP_FOLDERS} * SUB_FOLDERS * FILES_PER_FOLDER;

  double listing = 1e9;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    if (list_only(root) != static_cast<std::size_t>(files)) throw std::runtime_error("the tree is incomplete");
    listing = std::min(listing, seconds_since(start));
  }
  // A new catalogue each time: every file is registered for the first time.
  std::vector<double> runs;
  const int RUNS = std::getenv("INVENTORY_BENCH_RUNS") ? std::atoi(std::getenv("INVENTORY_BENCH_RUNS")) : 3;
  for (int run = 0; run < RUNS; ++run) {
    runs.push_back(inventory_seconds(folder.text() + "/data-" + std::to_string(run), root, files));
    std::printf("inventory, new catalogue: %.2f s\n", runs.back());
    std::fflush(stdout);
  }
  // The same catalogue again: every file registered before, found unchanged.
  double again = inventory_seconds(folder.text() + "/data-0", root, files);

  std::printf("files: %lld in %d folders\n", static_cast<long long>(files), TOP_FOLDERS * (SUB_FOLDERS + 1) + 1);
  std::printf("list only: %.3f s, %.0f files/s\n", listing, files / listing);
  for (double seconds : runs)
    std::printf("inventory, new catalogue: %.2f s, %.0f files/s, %.1f x the listing\n", seconds, files / seconds,
                seconds / listing);
  std::printf("inventory, files already catalogued: %.2f s, %.0f files/s\n", again, files / again);
  double best = *std::min_element(runs.begin(), runs.end());
  return files / best >= 5000 ? 0 : 1;
}
