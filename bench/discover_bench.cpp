// The sample scan's walk over a large local tree, against `find` listing the
// same tree in the same run. Tree: 40 top-level folders with 49 sub-folders
// each (2,000 folders), 50 files in each (100,000 files, four in five of them
// video files), names in mixed letter case.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "media/scan_rules.hpp"
#include "media/walk.hpp"
#include "support/lib/files/temp_folder.hpp"

// Times two ways of listing one generated folder tree: the in-process `discover` call and a
// spawned `find`. Both benchmarks take the tree from `tree()`, which builds it on disk at the
// first call and hands out the same instance afterwards. They fetch it before their timed loops,
// so building it is not measured. The walk's result is checked against the video count kept with
// the tree, while `find` is judged by its exit status alone.
extern char** environ;

namespace {

using kestrin::testing_support::TemporaryFolder;

constexpr int TOP_FOLDERS = 40;
constexpr int SUB_FOLDERS = 49;
constexpr int FILES_PER_FOLDER = 50;
// Has to stay above the 80,000 videos of the tree, or the count check in BM_Discover could not
// hold.
constexpr std::size_t NO_LIMIT = 1'000'000;  // walk the whole tree

const char* const EXTENSIONS[] = {".mov", ".MP4", ".mxf", ".mts", ".txt"};

void create_empty_file(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot create " + path);
  ::close(descriptor);
}

void fill_folder(const std::string& folder) {
  std::filesystem::create_directories(folder);
  char name[64];
  for (int file = 0; file < FILES_PER_FOLDER; ++file) {
    // The extension cycles every five files: file 1 is "Take_001.MP4", file 4 is "shot_004.txt".
    std::snprintf(name, sizeof name, "/%s_%03d%s", file % 2 ? "Take" : "shot", file, EXTENSIONS[file % 5]);
    create_empty_file(folder + name);
  }
}

struct BenchTree {
  // Declared before `root`, whose initialiser reads it.
  TemporaryFolder folder;
  std::string root;
  std::size_t folders = 0;
  std::size_t videos = 0;

  BenchTree() : root(folder.text() + "/Footage") {
    char name[64];
    for (int top = 0; top < TOP_FOLDERS; ++top) {
      std::snprintf(name, sizeof name, "/%s %02d", top % 3 ? "Shoot" : "archive", top);
      std::string top_folder = root + name;
      fill_folder(top_folder);
      ++folders;
      for (int sub = 0; sub < SUB_FOLDERS; ++sub) {
        std::snprintf(name, sizeof name, "/%s-%02d", sub % 2 ? "Card" : "day", sub);
        fill_folder(top_folder + name);
        ++folders;
      }
    }
    // Holds only while FILES_PER_FOLDER is a multiple of five and one extension in five is no
    // video: 2,000 * 50 * 4 / 5 = 80,000.
    videos = folders * FILES_PER_FOLDER * 4 / 5;
  }
};

BenchTree& tree() {
  static auto instance = std::make_unique<BenchTree>();
  return *instance;
}

void BM_Discover(benchmark::State& state) {
  auto& bench_tree = tree();
  auto exclusions = kestrin::media::default_exclusions();
  for (auto _ : state) {
    auto result = kestrin::media::discover(bench_tree.root, exclusions, NO_LIMIT);
    if (result.candidates.size() != bench_tree.videos) state.SkipWithError("the walk missed files");
    benchmark::DoNotOptimize(result);
  }
  state.counters["files"] = static_cast<double>(bench_tree.folders * FILES_PER_FOLDER);
}
BENCHMARK(BM_Discover)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// `find <root> -type f` with its output thrown away.
void BM_Find(benchmark::State& state) {
  auto& bench_tree = tree();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // A copy of its own, because argv needs a writable char pointer; it must outlive the loop.
  std::string root = bench_tree.root;
  char* argv[] = {const_cast<char*>("find"), root.data(), const_cast<char*>("-type"), const_cast<char*>("f"), nullptr};
  for (auto _ : state) {
    pid_t child;
    if (posix_spawnp(&child, "find", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start find");
      // Without a started process `child` holds no id to wait for.
      break;
    }
    int status = 0;
    // Waiting inside the iteration makes the time cover the whole run of `find`, and reaps the
    // child.
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("find failed");
  }
  posix_spawn_file_actions_destroy(&actions);
}
// Wall time counts here, since the work happens in another process.
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
