// Full inventory throughput: every file of a tree of 50,000 empty video-named
// files registered and queued, against a walk that only lists the same tree in
// the same run. Tree: 20 top-level folders with 25 sub-folders each (520
// folders with files: 100 in each sub-folder, none at the top), names in mixed
// letter case. Then the same catalogue again after ten sub-folders (1,000
// files, each with content of its own) were renamed: their clips go offline
// and the files found under the new names take them over.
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
#include <utility>
#include <vector>

#include "catalog/catalogue.hpp"
#include "media/content_fingerprint.hpp"
#include "platform/file_system.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace {

using kestrin::testing_support::TemporaryFolder;
using Clock = std::chrono::steady_clock;

constexpr int TOP_FOLDERS = 20;
constexpr int SUB_FOLDERS = 25;
constexpr int FILES_PER_FOLDER = 100;

const char* const EXTENSIONS[] = {".mov", ".MP4", ".mxf", ".mts"};

// The sub-folders that are renamed before the last inventory: the first of
// every other top-level folder.
constexpr int MOVED_FOLDERS = 10;
bool is_moved_folder(int top, int sub) { return sub == 0 && top % 2 == 0; }

void create_file(const std::string& path, const std::string& content) {
  int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot create " + path);
  bool written = content.empty() || ::write(descriptor, content.data(), content.size()) ==
                                        static_cast<ssize_t>(content.size());
  ::close(descriptor);
  if (!written) throw std::runtime_error("cannot write " + path);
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
        // Files that move need content of their own to be recognised.
        create_file(folder + name, is_moved_folder(top, sub) ? folder + name : std::string());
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

std::vector<std::string> moved_folders(const std::string& root) {
  std::vector<std::string> folders;
  char name[64];
  for (int top = 0; top < TOP_FOLDERS; ++top) {
    for (int sub = 0; sub < SUB_FOLDERS; ++sub) {
      if (!is_moved_folder(top, sub)) continue;
      std::snprintf(name, sizeof name, "/%s %02d/%s_%02d", top % 3 ? "Shoot" : "archive", top,
                    sub % 2 ? "Day" : "card", sub);
      folders.push_back(root + name);
    }
  }
  return folders;
}

// What the analysis leaves of every clip that matters here: its content
// fingerprint, which an analysed clip has.
void remember_content(const std::string& data) {
  kestrin::catalog::Catalogue catalogue(data);
  catalogue.connect(kestrin::catalog::Access::write, [&](kestrin::catalog::sqlite::Connection& db) {
    for (auto& clip : db.query("SELECT id, path, size FROM clips"))
      db.execute("UPDATE clips SET content_fingerprint = ? WHERE id = ?",
                 {kestrin::media::content_fingerprint(clip["path"].get<std::string>(), clip["size"].get<std::uint64_t>()),
                  clip["id"]});
  });
}

// The catalogue's clips, and those a scan found gone.
std::pair<std::int64_t, std::int64_t> clip_counts(const std::string& data) {
  kestrin::catalog::Catalogue catalogue(data);
  return catalogue.connect(kestrin::catalog::Access::read, [](kestrin::catalog::sqlite::Connection& db) {
    return std::pair{db.query_value("SELECT COUNT(*) FROM clips").get<std::int64_t>(),
                     db.query_value("SELECT COUNT(*) FROM clips WHERE offline = 1").get<std::int64_t>()};
  });
}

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
  std::vector<double> again_runs;
  for (int run = 0; run < RUNS; ++run) {
    again_runs.push_back(inventory_seconds(folder.text() + "/data-0", root, files));
    std::printf("inventory, files already catalogued: %.2f s\n", again_runs.back());
    std::fflush(stdout);
  }
  const double again = *std::min_element(again_runs.begin(), again_runs.end());

  // Ten folders renamed, back and forth: each inventory finds 1,000 files
  // gone and 1,000 new ones with their content, and takes them over.
  remember_content(folder.text() + "/data-0");
  std::vector<double> moved_runs;
  const std::vector<std::string> moved = moved_folders(root);
  for (int run = 0; run < RUNS; ++run) {
    for (const auto& path : moved) {
      const std::string there = run % 2 ? path : path + " moved";
      std::filesystem::rename(run % 2 ? path + " moved" : path, there);
    }
    moved_runs.push_back(inventory_seconds(folder.text() + "/data-0", root, files));
    auto [clips, offline] = clip_counts(folder.text() + "/data-0");
    if (clips != files || offline != 0)
      throw std::runtime_error("the moved files were not taken over: " + std::to_string(clips) + " clips, " +
                               std::to_string(offline) + " offline");
    std::printf("inventory, %d files moved: %.2f s\n", MOVED_FOLDERS * FILES_PER_FOLDER, moved_runs.back());
    std::fflush(stdout);
  }
  const double moved_best = *std::min_element(moved_runs.begin(), moved_runs.end());

  std::printf("files: %lld in %d folders\n", static_cast<long long>(files), TOP_FOLDERS * (SUB_FOLDERS + 1) + 1);
  std::printf("list only: %.3f s, %.0f files/s\n", listing, files / listing);
  for (double seconds : runs)
    std::printf("inventory, new catalogue: %.2f s, %.0f files/s, %.1f x the listing\n", seconds, files / seconds,
                seconds / listing);
  std::printf("inventory, files already catalogued: %.2f s, %.0f files/s\n", again, files / again);
  std::printf("inventory, %d files moved: %.2f s, %.0f files/s, %.0f %% of the unchanged rate\n",
              MOVED_FOLDERS * FILES_PER_FOLDER, moved_best, files / moved_best, 100 * again / moved_best);
  double best = *std::min_element(runs.begin(), runs.end());
  return files / best >= 5000 && again / moved_best >= 0.9 ? 0 : 1;
}
