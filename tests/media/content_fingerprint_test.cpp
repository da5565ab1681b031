/*
 * Checks the fingerprint that identifies a clip by its size and its first and last megabyte. Fixed
 * expected values pin the exact result, and single flipped bits show which parts of a file count.
 * The caller passes the size in, so a file that turns out shorter than stated has to fail.
 */
#include "media/content_fingerprint.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::media {
namespace {

using testing_support::TemporaryFolder;

// Byte i of a pattern that repeats only every 251 bytes.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Starts 3, 10, 17 and so on. Since 251 does not divide a megabyte, blocks that begin at
  // different megabytes differ, so mixing up the front and the back would change the result.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 251);
  return bytes;
}

constexpr std::size_t MIB = 1024 * 1024;

struct WorkedExample {
  const char* name;
  std::string content;
  const char* expected;  // SHA-256 of "<size>|", the front and the back
};

TEST(ContentFingerprint, WorkedExamplesComeOutExactly) {
  // The expected values are written out and not computed here, so any change to what is hashed, or
  // in which order, shows up.
  const WorkedExample examples[] = {
      {"empty", "", "3d3bc3d06f185da393e78bc1"},
      {"tiny", "abc", "31f15b5dfec8a62680dca652"},
      // Between one and two megabytes: read once, its middle not twice.
      {"just over a megabyte", pattern(MIB + 10), "a67e5b7be2d472edf9af2e54"},
      {"three megabytes", pattern(3 * MIB), "606f0536a76b1c7b41b9ae6c"},
  };
  TemporaryFolder folder;
  for (const auto& example : examples) {
    auto path = folder.write(example.name, example.content);
    EXPECT_EQ(content_fingerprint(path.string(), example.content.size()), example.expected) << example.name;
  }
}

TEST(ContentFingerprint, OnlyTheEndsCountWhereverTheFileLies) {
  TemporaryFolder folder;
  std::string content = pattern(3 * MIB);
  // The same bytes under another folder, name and extension must give this value again.
  const std::string original = content_fingerprint(folder.write("a/clip.mov", content).string(), content.size());
  EXPECT_EQ(content_fingerprint(folder.write("b/other name.mxf", content).string(), content.size()), original);

  std::string middle = content;
  // This offset lies in the second of three megabytes, which belongs to neither end; the flipped
  // bit must go unnoticed.
  middle[MIB + 5] ^= 1;
  EXPECT_EQ(content_fingerprint(folder.write("middle.mov", middle).string(), middle.size()), original);
  // These are the first and last bytes of both hashed ends, 0 to MIB - 1 and 2 * MIB to 3 * MIB -
  // 1, so an end that is one byte too short is caught.
  for (std::size_t changed : {std::size_t{0}, MIB - 1, 2 * MIB, 3 * MIB - 1}) {
    std::string other = content;
    other[changed] ^= 1;
    EXPECT_NE(content_fingerprint(folder.write("other.mov", other).string(), other.size()), original) << changed;
  }
}

TEST(ContentFingerprint, AFileShorterThanItsSizeOrMissingFails) {
  TemporaryFolder folder;
  auto path = folder.write("short.mov", "abc");
  // Three bytes are there and four are claimed: this must fail, not give the fingerprint of what
  // could be read.
  EXPECT_THROW(content_fingerprint(path.string(), 4), IoFailure);
  EXPECT_THROW(content_fingerprint((folder.path() / "missing.mov").string(), 3), FileMissing);
}

}  // namespace
}  // namespace kestrin::media
