// The measurement behind the near-duplicate rule's thresholds:
// `duplicates_corpus <work folder> [shots] [jobs]`.
//
// Makes a corpus of generated footage with the system's ffmpeg: `shots`
// shots (a slow pan over a still picture of one of FFmpeg's test sources,
// each with its own seed), every shot in eight versions (three sizes, three
// codecs, low and high bit rates, mirrored, trimmed by 10 to 20 % at either
// end or both, graded), and as many unrelated single shots, among them gradients
// that share a shot's pattern and pan but not its colours. Each clip's five stills
// are taken and hashed as the analysis does. Prints, for each pair of
// thresholds, the share of true pairs (two versions of one shot) the rule
// finds and the number of false pairs, comparing every pair; then the same
// for the banded grouping with the chosen thresholds. A work folder kept
// from an earlier run is reused: clips and stills already made are kept.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalog/search/duplicate_groups.hpp"
#include "media/frames.hpp"
#include "media/probe.hpp"
#include "media/still_hash.hpp"
#include "platform/process.hpp"
#include "support/lib/files/clip_versions.hpp"

namespace {

using namespace kestrin;
using testing_support::Shot;
using testing_support::Version;
namespace fs = std::filesystem;

// A still picture, panned slowly (1 to 4 % of the width a second), as a
// locked-off or gently moving camera shows a scene. The pictures have the
// broad shapes of real scenes: random patterns drawn small and enlarged
// smoothly, or gradients, each with its own seed. A gradient's colours are
// given: left to itself the source draws them from the system's randomness,
// whatever its seed, so two renderings of one shot would be two pictures.
// `palette` picks the gradient's colours apart from its geometry (the seed
// and the pan), so that other colours over one pattern make a shot that
// only the colours tell apart.
Shot shot_number(int number, double duration, int palette) {
  static const char* const PICTURES[] = {
      "life=size=48x27:rate=25:mold=0:ratio=0.4:seed=%d:life_color=#c8d0a0:death_color=#203040,"
      "scale=1280:720:flags=bicubic",
      "cellauto=size=24x14:rate=25:rule=30:random_fill_ratio=0.5:seed=%d,scale=1280:720:flags=bicubic",
      "gradients=size=1280x720:rate=25:n=5:seed=%d%s",
      "life=size=32x18:rate=25:mold=0:ratio=0.5:seed=%d:life_color=#ff8040:death_color=#004080,"
      "scale=1280:720:flags=bilinear",
      "cellauto=size=20x12:rate=25:rule=90:random_fill_ratio=0.5:seed=%d,scale=1280:720:flags=bilinear",
  };
  std::string colours;
  std::uint32_t state = 2654435761u * static_cast<std::uint32_t>(palette + 1);
  for (int colour = 0; colour < 5; ++colour) {
    state = state * 1664525u + 1013904223u;
    char given[16];
    std::snprintf(given, sizeof given, ":c%d=0x%06x", colour, static_cast<unsigned>(state >> 8) & 0xffffffu);
    colours += given;
  }
  char picture[320];
  const int kind = number % 5;
  const int seed = 100 + number;
  std::snprintf(picture, sizeof picture, PICTURES[kind], seed, colours.c_str());
  return testing_support::panned_picture(picture, 10 + (number * 7) % 30, (number * 5) % 20, duration);
}

constexpr int VERSIONS = 8;  // of each shot, as versions_of makes them

struct Clip {
  int shot;  // the shot it shows; unrelated shots have their own
  std::string file;
  catalog::StillKey key;
};

std::vector<Version> versions_of(int shot, double duration) {
  // Trims of 10 to 20 % of the duration: at the start, the end or both.
  const double cut = duration * (0.1 + 0.02 * (shot % 6));
  const int where = shot % 3;
  Version trimmed{.trim_start = where != 1 ? cut / (where == 2 ? 2 : 1) : 0,
                  .trim_end = where != 0 ? cut / (where == 2 ? 2 : 1) : 0};
  return {
      {.width = 1280, .height = 720, .quality = "18", .container = "mov"},
      {.width = 640, .height = 360, .quality = "32"},
      {.width = 426, .height = 240, .codec = "mpeg4", .quality = "8", .container = "avi"},
      {.width = 960, .height = 540, .codec = "mjpeg", .quality = "12", .container = "avi"},
      {.width = 640, .height = 360, .quality = "40"},
      {.width = 960, .height = 540, .mirrored = true},
      trimmed,
      // A grade: warmer, more contrast and saturation, lifted shadows.
      {.width = 1280, .height = 720, .quality = "20",
       .grade = "eq=contrast=1.15:gamma=1.1:saturation=1.3,colorbalance=rs=0.08:bs=-0.08:rh=0.05:bh=-0.05"},
  };
}

catalog::StillKey key_of(const media::ToolPaths& tools, const std::string& file, const std::string& cache) {
  const Json metadata = media::probe(tools, file);
  // Stills kept from an earlier run over the same folder are hashed again
  // as they are, so that a change of the hash alone is measured quickly.
  if (!fs::exists(fs::path(cache) / media::frame_file_name(media::FRAME_COUNT - 1)))
    media::extract_frames(tools, file, cache, metadata);
  catalog::StillKey key;
  key.hashes = media::hash_stills(cache);
  key.duration = metadata.at("duration").get<float>();
  key.aspect = metadata.at("width").get<float>() / metadata.at("height").get<float>();
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: duplicates_corpus <work folder> [shots] [jobs]\n");
    return 2;
  }
  const fs::path work = argv[1];
  const int shots = argc > 2 ? std::stoi(argv[2]) : 40;
  const int jobs = argc > 3 ? std::stoi(argv[3]) : 3;
  const double duration = 5;
  media::ToolPaths tools;
  tools.ffmpeg = platform::find_program("ffmpeg").value();
  tools.ffprobe = platform::find_program("ffprobe").value();

  std::vector<std::pair<int, std::pair<Shot, Version>>> plan;
  for (int shot = 0; shot < shots; ++shot)
    for (const Version& version : versions_of(shot, duration))
      plan.push_back({shot, {shot_number(shot, duration, shot), version}});
  // The unrelated shots: the gradients among them are the pattern and pan of
  // a gradient shot above in other colours, the hardest footage to tell
  // apart; the others have their own seeds.
  for (int single = 0; single < shots; ++single) {
    const int number = shots + single;
    const bool recoloured = single % 5 == 2;
    plan.push_back({number, {shot_number(recoloured ? single : number, duration, number), Version{}}});
  }

  std::vector<Clip> clips(plan.size());
  std::atomic<std::size_t> next{0};
  std::mutex print;
  {
    std::vector<std::jthread> workers;
    for (int job = 0; job < jobs; ++job)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next++) < plan.size();) {
          const auto& [shot, what] = plan[i];
          // Named by what they show, so that a kept folder is reused only
          // for the same clips.
          const std::string name = "of-" + std::to_string(shots) + "-shot-" + std::to_string(shot) + "-version-" +
                                   std::to_string(shot < shots ? i % VERSIONS : 0);
          const fs::path file = work / (name + "." + what.second.container);
          try {
            if (!fs::exists(file)) testing_support::make_version(tools.ffmpeg, what.first, what.second, file.string());
            clips[i] = {shot, file.string(), key_of(tools, file.string(), (work / "cache" / name).string())};
          } catch (const std::exception& error) {
            std::lock_guard hold(print);
            std::fprintf(stderr, "%s: %s\n", file.string().c_str(), error.what());
            return;
          }
        }
      });
  }

  std::size_t true_pairs = 0;
  for (std::size_t a = 0; a < clips.size(); ++a)
    for (std::size_t b = a + 1; b < clips.size(); ++b) true_pairs += clips[a].shot == clips[b].shot;
  std::printf("corpus: %zu clips, %d shots in %d versions and %d unrelated; %zu true pairs\n", clips.size(), shots,
              VERSIONS, shots, true_pairs);
  int flat = 0;
  for (const Clip& clip : clips) flat += 5 - clip.key.hashes.count();
  std::printf("stills without detail: %d\n\n", flat);

  std::printf("distance  stills  found   false pairs\n");
  for (int distance : {6, 8, 10, 12, 14, 16, 18})
    for (int paired : {2, 3, 4}) {
      catalog::FootageRule rule;
      rule.still_distance = distance;
      rule.paired_stills = paired;
      std::size_t found = 0, false_pairs = 0;
      for (std::size_t a = 0; a < clips.size(); ++a)
        for (std::size_t b = a + 1; b < clips.size(); ++b) {
          if (!catalog::same_footage(clips[a].key, clips[b].key, rule)) continue;
          (clips[a].shot == clips[b].shot ? found : false_pairs)++;
        }
      std::printf("%8d  %6d  %5.1f %%  %zu\n", distance, paired, 100.0 * found / true_pairs, false_pairs);
    }

  // With the chosen rule: the pairs inside the groups found (a pair can be
  // found through a third version), by the banded search and every pair.
  std::vector<catalog::StillKey> keys;
  for (const Clip& clip : clips) keys.push_back(clip.key);
  for (bool banded : {true, false}) {
    const auto groups = banded ? catalog::duplicate_groups(keys) : catalog::duplicate_groups_all_pairs(keys);
    std::size_t found = 0, false_pairs = 0;
    for (const auto& group : groups)
      for (std::size_t a = 0; a < group.size(); ++a)
        for (std::size_t b = a + 1; b < group.size(); ++b)
          (clips[group[a]].shot == clips[group[b]].shot ? found : false_pairs)++;
    std::printf("\n%s, chosen rule: %zu groups, %.1f %% of true pairs in a group, %zu false pairs\n",
                banded ? "banded" : "every pair", groups.size(), 100.0 * found / true_pairs, false_pairs);
  }
  // The false pairs of the chosen rule, by the kinds of picture they join.
  {
    std::vector<std::vector<int>> joined(5, std::vector<int>(5, 0));
    for (std::size_t a = 0; a < clips.size(); ++a)
      for (std::size_t b = a + 1; b < clips.size(); ++b)
        if (clips[a].shot != clips[b].shot && catalog::same_footage(clips[a].key, clips[b].key))
          ++joined[static_cast<std::size_t>(clips[a].shot % 5)][static_cast<std::size_t>(clips[b].shot % 5)];
    std::printf("\nfalse pairs of the chosen rule by picture kind:\n");
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y)
        if (joined[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)])
          std::printf("  kind %d with kind %d: %d\n", x, y, joined[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)]);
  }
  // Which versions the rule misses, by kind.
  const char* const KINDS[] = {"1280x720 h264", "640x360 h264", "426x240 mpeg4", "960x540 mjpeg",
                               "640x360 h264 rough", "mirrored", "trimmed", "graded"};
  for (int kind = 1; kind < VERSIONS; ++kind) {
    int missed = 0;
    std::string which;
    for (int shot = 0; shot < shots; ++shot)
      if (!catalog::same_footage(clips[static_cast<std::size_t>(shot * VERSIONS)].key,
                                 clips[static_cast<std::size_t>(shot * VERSIONS + kind)].key)) {
        ++missed;
        which += " " + std::to_string(shot);
      }
    std::printf("%-20s against the master: %d of %d missed%s%s\n", KINDS[kind], missed, shots,
                missed ? ", shots" : "", which.c_str());
  }
  return 0;
}
