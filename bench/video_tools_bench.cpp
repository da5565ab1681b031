// What the media tool runner adds to FFmpeg's own work: probing a clip and
// extracting its five frames through probe and extract_frames, against the
// same six command lines run one after the other by bash, in the same run.
//
// The clip is named by KESTRIN_BENCH_CLIP (run-video-tools.sh makes a 60-second
// 1080p H.264 clip). Both sides run the tools of one temporary workspace and
// alternate which goes first, so neither profits from a warmer cache.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/number_format.hpp"
#include "media/frames.hpp"
#include "media/probe.hpp"
#include "media/tool_paths.hpp"
#include "platform/process.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/stand_ins/shell_script.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kestrin;
using testing_support::single_quoted;
using Clock = std::chrono::steady_clock;

std::string shell_line(const std::vector<std::string>& arguments) {
  std::string line;
  for (const auto& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += single_quoted(argument);
  }
  return line;
}

struct Bench {
  std::string clip;
  testing_support::FfmpegWorkspace workspace;
  media::ToolPaths tools = media::ToolPaths::in_workspace(workspace.root());
  std::string runner_cache = workspace.cache("runner");
  std::string shell_folder = workspace.cache("shell");
  std::string shell_script = workspace.root() + "/direct.sh";

  explicit Bench(std::string clip_path) : clip(std::move(clip_path)) {
    Json metadata = media::probe(tools, clip);
    media::FrameTimes times = media::frame_times(metadata["duration"].get<double>());
    std::string map = "0:" + std::to_string(metadata["stream"].get<long long>());
    fs::create_directories(shell_folder);
    // bash's own clock, so that starting the shell is not counted.
    std::string script = "start=$EPOCHREALTIME\n";
    script += shell_line({tools.ffprobe, "-v", "error", "-show_format", "-show_streams", "-of", "json", clip}) +
              " > " + single_quoted(shell_folder + "/probe.json") + "\n";
    for (int i = 0; i < media::FRAME_COUNT; ++i) {
      script += shell_line({tools.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-ss",
                            shortest_decimal(times[i]), "-i", clip, "-map", map, "-frames:v", "1", "-an", "-sn",
                            "-vf", "scale=768:432:force_original_aspect_ratio=decrease", "-q:v", "3", "-threads",
                            "2", "-y", shell_folder + "/frame-" + std::to_string(i) + ".tmp.jpg"}) +
                "\n";
    }
    script += "end=$EPOCHREALTIME\necho \"$start $end\"\n";
    workspace.folder().write("direct.sh", script);
  }

  double runner_seconds() {
    fs::remove_all(runner_cache);
    auto start = Clock::now();
    Json metadata = media::probe(tools, clip);
    media::extract_frames(tools, clip, runner_cache, metadata);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  double shell_seconds() {
    auto result = platform::run_process({"bash", shell_script}, std::chrono::minutes(10));
    if (result.exit_code != 0) throw std::runtime_error("the direct commands failed: " + result.error_output);
    std::istringstream times(result.standard_output);
    double start = 0, end = 0;
    times >> start >> end;
    return end - start;
  }
};

Bench& bench() {
  static Bench instance([] {
    const char* clip = std::getenv("KESTRIN_BENCH_CLIP");
    if (!clip) {
      std::cerr << "KESTRIN_BENCH_CLIP must name the clip to measure\n";
      std::exit(2);
    }
    return std::string(clip);
  }());
  return instance;
}

void BM_ProbeAndFiveFrames(benchmark::State& state) {
  Bench& b = bench();
  double runner_total = 0;
  double shell_total = 0;
  bool runner_first = true;
  for (auto _ : state) {
    double runner = 0;
    double shell = 0;
    if (runner_first) {
      runner = b.runner_seconds();
      shell = b.shell_seconds();
    } else {
      shell = b.shell_seconds();
      runner = b.runner_seconds();
    }
    runner_first = !runner_first;
    state.SetIterationTime(runner);
    runner_total += runner;
    shell_total += shell;
  }
  double count = static_cast<double>(state.iterations());
  state.counters["runner_ms"] = runner_total / count * 1000;
  state.counters["shell_ms"] = shell_total / count * 1000;
  state.counters["ratio"] = runner_total / shell_total;
}
BENCHMARK(BM_ProbeAndFiveFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

}  // namespace

BENCHMARK_MAIN();
