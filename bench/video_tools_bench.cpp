// What the media tool runner costs against FFmpeg's own work: probing a clip,
// extracting its five frames and encoding its preview through probe,
// extract_frames and make_preview, against the best plain FFmpeg command
// lines for the same results (the decoder's threads set before the input)
// run one after the other by bash, in the same run. The same plain lines
// with the threads after the input, as the runner once had them, are timed
// too.
//
// The clip is named by KESTRIN_BENCH_CLIP (run-video-tools.sh makes a 60-second
// 1080p H.264 clip and a 4K ProRes one). All sides run the tools of one
// temporary workspace and take turns going first, so none profits from a
// warmer cache.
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
#include "media/preview.hpp"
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

// The plain command lines of one probe, five stills and a preview, timed by
// bash's own clock so that starting the shell is not counted.
std::string direct_script(const media::ToolPaths& tools, const std::string& clip, const std::string& folder,
                          const Json& metadata, bool threads_before_input) {
  media::FrameTimes times = media::frame_times(metadata["duration"].get<double>());
  std::string map = "0:" + std::to_string(metadata["stream"].get<long long>());
  std::vector<std::string> decoder_threads;
  if (threads_before_input) decoder_threads = {"-threads", "2"};
  auto line = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), decoder_threads.begin(), decoder_threads.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return shell_line(head) + "\n";
  };
  std::string script = "start=$EPOCHREALTIME\n";
  script += shell_line({tools.ffprobe, "-v", "error", "-show_format", "-show_streams", "-of", "json", clip}) + " > " +
            single_quoted(folder + "/probe.json") + "\n";
  for (int i = 0; i < media::FRAME_COUNT; ++i) {
    script += line({tools.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-ss", shortest_decimal(times[i])},
                   {"-i", clip, "-map", map, "-frames:v", "1", "-an", "-sn", "-vf",
                    "scale=768:432:force_original_aspect_ratio=decrease", "-q:v", "3", "-threads", "2", "-y",
                    folder + "/frame-" + std::to_string(i) + ".tmp.jpg"});
  }
  script += line({tools.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-ss", "0"},
                 {"-i", clip, "-t", "12", "-map", map, "-an", "-sn", "-vf",
                  "scale=960:540:force_original_aspect_ratio=decrease:force_divisible_by=2,fps=24", "-c:v", "libx264",
                  "-preset", "veryfast", "-crf", "25", "-pix_fmt", "yuv420p", "-threads", "2", "-movflags",
                  "+faststart", "-y", folder + "/preview.tmp.mp4"});
  script += "end=$EPOCHREALTIME\necho \"$start $end\"\n";
  return script;
}

struct Bench {
  std::string clip;
  testing_support::FfmpegWorkspace workspace;
  media::ToolPaths tools = media::ToolPaths::in_workspace(workspace.root());
  std::string runner_cache = workspace.cache("runner");
  std::string best_script = workspace.root() + "/best.sh";
  std::string after_script = workspace.root() + "/after.sh";

  explicit Bench(std::string clip_path) : clip(std::move(clip_path)) {
    Json metadata = media::probe(tools, clip);
    for (const char* name : {"best", "after"}) fs::create_directories(workspace.cache(name));
    workspace.folder().write("best.sh", direct_script(tools, clip, workspace.cache("best"), metadata, true));
    workspace.folder().write("after.sh", direct_script(tools, clip, workspace.cache("after"), metadata, false));
  }

  double runner_seconds() {
    fs::remove_all(runner_cache);
    auto start = Clock::now();
    Json metadata = media::probe(tools, clip);
    media::extract_frames(tools, clip, runner_cache, metadata);
    media::make_preview(tools, clip, runner_cache, metadata);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  static double shell_seconds(const std::string& script) {
    auto result = platform::run_process({"bash", script}, std::chrono::minutes(10));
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

void BM_ProbeFramesAndPreview(benchmark::State& state) {
  Bench& b = bench();
  double runner_total = 0;
  double best_total = 0;
  double after_total = 0;
  int turn = 0;
  for (auto _ : state) {
    double runner = 0;
    double best = 0;
    double after = 0;
    // Each of the three goes first in turn.
    for (int step = 0; step < 3; ++step) {
      switch ((turn + step) % 3) {
        case 0: runner = b.runner_seconds(); break;
        case 1: best = Bench::shell_seconds(b.best_script); break;
        default: after = Bench::shell_seconds(b.after_script); break;
      }
    }
    ++turn;
    state.SetIterationTime(runner);
    runner_total += runner;
    best_total += best;
    after_total += after;
  }
  double count = static_cast<double>(state.iterations());
  state.counters["runner_ms"] = runner_total / count * 1000;
  state.counters["best_ms"] = best_total / count * 1000;
  state.counters["threads_after_input_ms"] = after_total / count * 1000;
  state.counters["ratio"] = runner_total / best_total;
}
BENCHMARK(BM_ProbeFramesAndPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
