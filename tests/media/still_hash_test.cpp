// Perceptual hashes of stills: alike for the same picture at any size and
// compression, mirrored through the mirrored hash, far apart for different
// pictures, and absent for pictures that carry nothing to compare.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "media/still_hash.hpp"
#include "platform/process.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"

namespace kestrin::media {
namespace {

// A picture as a function of the position (0 to 1 across and down).
using Scene = std::function<double(double x, double y)>;

struct Picture {
  int width, height;
  std::vector<std::uint8_t> grey;
};

// Samples the scene at pixel centres, with noise of up to ±`noise` as a
// harsh encoder leaves it.
Picture render(const Scene& scene, int width, int height, int noise = 0, bool mirrored = false) {
  Picture picture{width, height, {}};
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double u = (x + 0.5) / width, v = (y + 0.5) / height;
      double value = scene(mirrored ? 1 - u : u, v);
      if (noise > 0) {
        state = state * 1664525u + 1013904223u;
        value += static_cast<int>(state >> 16) % (2 * noise + 1) - noise;
      }
      picture.grey.push_back(static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)));
    }
  return picture;
}

PictureHash hash(const Picture& picture) {
  auto found = picture_hash(picture.grey, picture.width, picture.height);
  EXPECT_TRUE(found.has_value());
  return found.value_or(PictureHash{});
}

// Asymmetric scenes of different make: waves, a bright disc off centre, a
// ramp with a bar, soft blobs.
const std::vector<Scene> SCENES = {
    [](double x, double y) { return 128 + 70 * std::sin(7 * x + 3 * y) + 30 * std::cos(11 * y); },
    [](double x, double y) { return std::hypot(x - 0.3, y - 0.6) < 0.2 ? 230.0 : 40 + 60 * y; },
    [](double x, double y) { return 255 * x * x + (y > 0.4 && y < 0.55 ? -90 : 0); },
    [](double x, double y) {
      return 60 + 150 * std::exp(-20 * (std::pow(x - 0.7, 2) + std::pow(y - 0.3, 2))) +
             90 * std::exp(-40 * (std::pow(x - 0.2, 2) + std::pow(y - 0.8, 2)));
    },
};

TEST(StillHash, OnePictureHashesAlikeAtEverySizeAndCompression) {
  for (std::size_t i = 0; i < SCENES.size(); ++i) {
    const PictureHash master = hash(render(SCENES[i], 1920, 1080));
    struct Copy {
      int width, height, noise;
    };
    for (Copy copy : {Copy{1280, 720, 0}, Copy{640, 360, 6}, Copy{320, 180, 12}, Copy{854, 480, 3}}) {
      const PictureHash other = hash(render(SCENES[i], copy.width, copy.height, copy.noise));
      EXPECT_LE(hamming_distance(master.direct, other.direct), 6) << i << " at " << copy.width;
    }
  }
}

TEST(StillHash, AMirroredPictureMatchesThroughTheMirroredHash) {
  for (std::size_t i = 0; i < SCENES.size(); ++i) {
    const PictureHash master = hash(render(SCENES[i], 1280, 720));
    const PictureHash mirrored = hash(render(SCENES[i], 640, 360, 4, true));
    EXPECT_LE(hamming_distance(master.mirrored, mirrored.direct), 6) << i;
    EXPECT_LE(hamming_distance(master.direct, mirrored.mirrored), 6) << i;
    EXPECT_GE(hamming_distance(master.direct, mirrored.direct), 16) << i << ": the scenes are not symmetric";
  }
}

TEST(StillHash, DifferentPicturesAreFarApart) {
  std::vector<PictureHash> hashes;
  for (const Scene& scene : SCENES) hashes.push_back(hash(render(scene, 640, 360)));
  for (std::size_t a = 0; a < hashes.size(); ++a)
    for (std::size_t b = a + 1; b < hashes.size(); ++b) {
      EXPECT_GE(hamming_distance(hashes[a].direct, hashes[b].direct), 16) << a << " and " << b;
      EXPECT_GE(hamming_distance(hashes[a].direct, hashes[b].mirrored), 16) << a << " and mirrored " << b;
    }
}

TEST(StillHash, PicturesWithoutDetailHaveNoHash) {
  EXPECT_FALSE(picture_hash(render([](double, double) { return 128.0; }, 640, 360).grey, 640, 360));
  // Black with a little encoder noise: a fade, not a picture.
  EXPECT_FALSE(picture_hash(render([](double, double) { return 8.0; }, 640, 360, 2).grey, 640, 360));
  // Too small to reduce, and pixels missing for the size given.
  EXPECT_FALSE(picture_hash(render(SCENES[0], 16, 16).grey, 16, 16));
  EXPECT_FALSE(picture_hash(render(SCENES[0], 64, 64).grey, 64, 65));
  EXPECT_FALSE(picture_hash({}, 0, 0));
}

TEST(StillHashText, RoundTripsAndRefusesEveryOtherForm) {
  StillHashes hashes;
  hashes.direct = {0x0123456789abcdefULL, 0, 0xffffffffffffffffULL, 7, 0};
  hashes.mirrored = {0xfedcba9876543210ULL, 0, 1, 8, 0};
  hashes.present = 0b01101;  // stills 1 and 4 absent
  const std::string text = still_hashes_text(hashes);
  EXPECT_EQ(text,
            "0123456789abcdef - ffffffffffffffff 0000000000000007 - "
            "fedcba9876543210 - 0000000000000001 0000000000000008 -");
  EXPECT_EQ(parse_still_hashes(text), hashes);
  EXPECT_EQ(hashes.count(), 3);

  const std::string word = "0123456789abcdef";
  for (const std::string& bad : std::vector<std::string>{
           std::string(),
           text + " ",
           " " + text,
           text.substr(0, text.size() - 2),
           // nine words
           word + " - - - - - - - -",
           // a still present in one half only
           word + " - - - - - - - - -",
           // upper case, a short word, a non-digit
           std::string("0123456789ABCDEF - - - - 0123456789abcdef - - - -"),
           std::string("0123456789abcde - - - - 0123456789abcdef - - - -"),
           std::string("0123456789abcdeg - - - - 0123456789abcdef - - - -"),
           // two spaces
           word + "  - - - - " + word + " - - - -",
       })
    EXPECT_FALSE(parse_still_hashes(bad)) << bad;
  EXPECT_TRUE(parse_still_hashes("- - - - - - - - - -"));
}

TEST(StillHashFiles, StillsAreHashedFromTheCacheFolderAndUnreadableOnesLeftOut) {
  testing_support::FfmpegWorkspace workspace;
  const std::filesystem::path folder = std::filesystem::path(workspace.root()) / "cache";
  std::filesystem::create_directories(folder);
  // The same picture twice, at two JPEG qualities and sizes, and another one.
  auto still = [&](int index, const std::string& source, const std::string& quality) {
    auto result = platform::run_process(
        {workspace.tool("ffmpeg"), "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
         source, "-frames:v", "1", "-q:v", quality, (folder / frame_file_name(index)).string()},
        std::chrono::minutes(1));
    ASSERT_EQ(result.exit_code, 0) << result.error_output;
  };
  still(0, "mandelbrot=size=768x432:rate=1", "2");
  still(1, "mandelbrot=size=384x216:rate=1", "20");
  still(3, "testsrc2=size=768x432:rate=1", "3");
  std::ofstream(folder / frame_file_name(2), std::ios::binary) << "not a picture";
  // frame-4.jpg is missing.

  const StillHashes hashes = hash_stills(folder.string());
  EXPECT_EQ(hashes.present, 0b01011);
  EXPECT_LE(hamming_distance(hashes.direct[0], hashes.direct[1]), 6);
  EXPECT_GE(hamming_distance(hashes.direct[0], hashes.direct[3]), 16);
  EXPECT_FALSE(jpeg_hash(folder / "nothing-here.jpg"));
}

// Stills as the analysis takes them, encoded by FFmpeg from its test
// sources: smooth colour fields, whose hash rests on a few broad shapes, and
// a textured picture; each against versions of itself and against pictures
// that only their colours or their pattern tell apart. The hash sees grey:
// other colours are told apart where their lightness differs, as it does
// for the two palettes here.
TEST(StillHashFiles, EncodedStillsMatchTheirVersionsAndNoOtherPicture) {
  testing_support::FfmpegWorkspace workspace;
  const std::filesystem::path folder = workspace.folder().path();
  // Pictures 1280 × 720, seen through a 960 × 540 window at `x`.
  const std::string field = "gradients=size=1280x720:rate=1:n=5:seed=7:c0=0x1d3557:c1=0xf4a261:c2=0x2a9d8f:"
                            "c3=0xe9c46a:c4=0x6d2e46";
  const std::string recoloured = "gradients=size=1280x720:rate=1:n=5:seed=7:c0=0x8ab17d:c1=0x264653:"
                                 "c2=0xe76f51:c3=0xf1faee:c4=0x457b9d";
  const std::string other_field = "gradients=size=1280x720:rate=1:n=5:seed=8:c0=0x1d3557:c1=0xf4a261:"
                                  "c2=0x2a9d8f:c3=0xe9c46a:c4=0x6d2e46";
  const std::string pattern = "life=size=48x27:rate=1:mold=0:ratio=0.4:seed=11:life_color=#c8d0a0:"
                              "death_color=#203040,scale=1280:720:flags=bicubic";
  const std::string other_pattern = "life=size=48x27:rate=1:mold=0:ratio=0.4:seed=12:life_color=#c8d0a0:"
                                    "death_color=#203040,scale=1280:720:flags=bicubic";
  int made = 0;
  auto still = [&](const std::string& picture, int x, const std::string& then, const std::string& quality) {
    const std::filesystem::path file = folder / ("still-" + std::to_string(made++) + ".jpg");
    auto result = platform::run_process(
        {workspace.tool("ffmpeg"), "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
         picture + ",crop=960:540:" + std::to_string(x) + ":60" + then, "-frames:v", "1", "-q:v", quality,
         file.string()},
        std::chrono::minutes(1));
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
    auto hash = jpeg_hash(file);
    EXPECT_TRUE(hash) << picture;
    return hash.value_or(PictureHash{});
  };
  // The rule's threshold for two stills of one picture.
  constexpr int SAME = 6;
  struct Case {
    const char* what;
    const std::string& master;
    const std::string& copy;
    int x;              // the copy's window; the master's is at 100
    const char* then;   // filters after the window
    const char* quality;
    bool mirrored;      // compared through the master's mirrored hash
    bool same;
  };
  const Case cases[] = {
      {"a field re-encoded harder", field, field, 100, "", "24", false, true},
      {"a field made smaller", field, field, 100, ",scale=426:240", "10", false, true},
      {"a field mirrored", field, field, 100, ",hflip,scale=640:360", "6", true, true},
      {"the field's pattern in other colours", field, recoloured, 100, "", "2", false, false},
      {"another field in the same colours", field, other_field, 100, "", "2", false, false},
      {"a pattern re-encoded smaller", pattern, pattern, 100, ",scale=640:360", "20", false, true},
      {"a pattern mirrored", pattern, pattern, 100, ",hflip", "8", true, true},
      {"a pattern a moment later in a pan", pattern, pattern, 110, ",scale=640:360", "4", false, true},
      {"another pattern of the same kind", pattern, other_pattern, 100, "", "2", false, false},
      {"a field against a pattern", field, pattern, 100, "", "2", false, false},
  };
  for (const Case& c : cases) {
    const PictureHash master = still(c.master, 100, "", "2");
    const PictureHash copy = still(c.copy, c.x, c.then, c.quality);
    const int distance = hamming_distance(c.mirrored ? master.mirrored : master.direct, copy.direct);
    const int mirrored_distance = hamming_distance(c.mirrored ? master.direct : master.mirrored, copy.direct);
    if (c.same) {
      EXPECT_LE(distance, SAME) << c.what;
    } else {
      EXPECT_GT(distance, SAME) << c.what;
      EXPECT_GT(mirrored_distance, SAME) << c.what << ", mirrored";
    }
  }
}

}  // namespace
}  // namespace kestrin::media
