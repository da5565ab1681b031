// The XML exports read back by real readers: the FCPXML validated against
// the 1.10 document type's rules by xmllint and its timeline checked as an
// editor lays it out, the MLT playlist loaded and played by Debian's melt
// over real clips probed as the analysis probes them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "catalog/export/export_time.hpp"
#include "catalog/export/fcpxml_export.hpp"
#include "catalog/export/mlt_export.hpp"
#include "media/probe.hpp"
#include "platform/process.hpp"
#include "support/lib/files/clips.hpp"
#include "support/lib/files/ffmpeg_workspace.hpp"
#include "support/lib/files/temp_folder.hpp"

namespace kestrin::catalog {
namespace {

using boost::property_tree::ptree;
using testing_support::ClipRequest;
using testing_support::TemporaryFolder;

// Built from the source directory given at compile time, so the rules are read from the source
// tree and not from a copy.
const std::string FCPXML_RULES = std::string(KESTRIN_SOURCE_DIR) + "/tests/catalog/fcpxml-1.10-subset.dtd";

// The path holds spaces, an ampersand and angle brackets, so it needs escaping as XML and
// percent-encoding as a URL. No file is created there: these clips serve the tests that only read
// the document. The id is the title, so titles within one set must differ.
ExportClip clip_of(const std::string& title, double fps, double duration, std::int64_t width, std::int64_t height) {
  ExportClip clip;
  clip.id = title;
  clip.title = title;
  clip.filename = title + ".mov";
  clip.path = "/footage/Coast & Sea/" + title + " <1>.mov";
  clip.fps = fps;
  clip.duration = duration;
  clip.width = width;
  clip.height = height;
  clip.shot_type = "aerial";
  return clip;
}

// Clips of the four rates an editor meets, two sizes and a file timecode.
std::vector<ExportClip> mixed_clips() {
  // The order matters, because the tests look clips up by index and the first one sets the
  // project's frame rate. "dusk" and "again" share a rate and a size, so five clips need only four
  // formats.
  std::vector<ExportClip> clips = {
      clip_of("dusk", 29.97, 10.01, 1920, 1080),   clip_of("film", 23.976, 5.5, 1920, 1080),
      clip_of("europe", 25, 3.04, 1280, 720),      clip_of("sport", 59.94, 2.2, 1920, 1080),
      clip_of("again", 29.97, 1.0, 1920, 1080),
  };
  clips[0].source_timecode = "01:00:00;00";
  // This text is read back both from an attribute (the metadata) and from element text (the note),
  // so quotes, markup characters and the line break must survive in both places.
  clips[0].description = "Boats \"moored\" <here> & gulls\nthen night";
  // Keywords are joined with commas in the export, so the comma inside "dusk, blue hour" has to go
  // or it would read as two keywords. "boats" is also on the third clip, so five keywords give
  // four distinct names.
  clips[0].keywords = {"harbour", "dusk, blue hour", "boats"};
  clips[0].source_reel = "A001";
  clips[2].keywords = {"boats", "Côte d'Azur"};
  // A Windows path: the backslashes must become slashes, and % and # must be encoded as %25 and
  // %23, since a bare # would start a URL fragment.
  clips[3].path = "C:\\Footage\\Sport 100%\\run #2.mov";
  return clips;
}

std::string write_export_file(const TemporaryFolder& folder, const std::string& name, const std::string& text) {
  folder.write(name, text);
  return folder.text() + "/" + name;
}

// The first argument is the program. The two minutes bound a tool that hangs; the caller sees this
// in the result's timed_out.
platform::ProcessOutput run_tool(const std::vector<std::string>& arguments) {
  return platform::run_process(arguments, std::chrono::minutes(2));
}

// A time attribute in seconds as an exact fraction: "1001/30000s", "5s".
RationalTime time_of(const std::string& text) {
  // The whole text must match, so a decimal such as "0.5s" or a number without the "s" is refused.
  // The denominator is optional: "5s" is read as 5/1.
  static const std::regex TIME(R"((\d+)(?:/(\d+))?s)");
  std::smatch match;
  if (!std::regex_match(text, match, TIME)) {
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the test goes on with a default time.
    ADD_FAILURE() << "not an FCPXML time: " << text;
    return {};
  }
  return RationalTime::of(std::stoll(match[1]), match[2].matched ? std::stoll(match[2]) : 1);
}

// Whether a time is a whole number of frames of that duration.
bool on_frame(const RationalTime& time, const RationalTime& frame) {
  // time / frame = (t.n × f.d) / (t.d × f.n) must be whole.
  return (time.numerator * frame.denominator) % (time.denominator * frame.numerator) == 0;
}

// Finds direct children only, in document order. The pointers lead into the parent's tree, which
// must outlive them. A lookup by path would give just the first of several elements with the same
// name.
std::vector<const ptree*> children(const ptree& parent, const std::string& name) {
  std::vector<const ptree*> found;
  // Bound by reference: with a copy, the stored addresses would dangle after each turn of the
  // loop.
  for (const auto& [key, child] : parent)
    if (key == name) found.push_back(&child);
  return found;
}

// A missing attribute reads as an empty string, so a comparison with an expected value fails
// instead of throwing.
std::string attribute(const ptree& element, const std::string& name) {
  return element.get<std::string>("<xmlattr>." + name, "");
}

class FcpxmlExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing tool fails the test rather than skipping it, and the fatal assertion keeps the
    // test body from running.
    ASSERT_TRUE(platform::find_program("xmllint")) << "xmllint (libxml2-utils) is missing";
    document_ = fcpxml_document(mixed_clips(), "Kestrin selection (5 clips)");
    file_ = write_export_file(folder_, "selection.fcpxml", document_);
    std::istringstream in(document_);
    // Whitespace trimming is left off, because it would turn the line break in the note into a
    // space.
    boost::property_tree::read_xml(in, tree_);
  }

  TemporaryFolder folder_;
  std::string document_;
  std::string file_;
  ptree tree_;
};

TEST_F(FcpxmlExportTest, ValidatesAgainstTheDocumentTypesRules) {
  // --dtdvalid checks against the given rules whatever document type the file itself names, and
  // --noout keeps the document from being printed.
  auto result = run_tool({"xmllint", "--noout", "--dtdvalid", FCPXML_RULES, file_});
  EXPECT_EQ(result.exit_code, 0) << result.error_output;
  // Warnings need not change the exit code, so the error output must be empty as well.
  EXPECT_EQ(result.error_output, "");
}

// The check above must be able to fail: a document out of order, or with a
// reference to nothing, is refused.
TEST_F(FcpxmlExportTest, TheRulesRefuseWhatFinalCutWouldRefuse) {
  // Each edit leaves the XML well formed, so that the refusal comes from the rules and not from
  // the parser.
  const std::vector<std::pair<std::string, std::string>> faults = {
      {"<resources>", "<library/><resources>"},          // resources after the library
      {"ref=\"r", "ref=\"missing"},                        // a reference to no id
      {"<media-rep", "<note>x</note><media-rep"},        // a child an asset has not
      {"<fcpxml version=\"1.10\">", "<fcpxml version=\"1.11\">"},
  };
  for (const auto& [from, to] : faults) {
    std::string faulty = document_;
    // Only the first occurrence is replaced. If the exporter no longer writes the text, find
    // returns npos and replace throws, so the test cannot go on with an unchanged document.
    faulty.replace(faulty.find(from), from.size(), to);
    auto result = run_tool({"xmllint", "--noout", "--dtdvalid", FCPXML_RULES, write_export_file(folder_, "f.fcpxml", faulty)});
    EXPECT_NE(result.exit_code, 0) << to;
  }
}

TEST_F(FcpxmlExportTest, AFormatPerPictureFormatAndAnAssetPerClipWithItsFileUrl) {
  const ptree& resources = tree_.get_child("fcpxml.resources");
  std::map<std::string, const ptree*> formats;
  for (const ptree* format : children(resources, "format")) formats[attribute(*format, "id")] = format;
  // 1080 at 29.97, 23.976 and 59.94, and 720 at 25.
  ASSERT_EQ(formats.size(), 4u);
  std::set<std::string> durations;
  for (const auto& [id, format] : formats) durations.insert(attribute(*format, "frameDuration"));
  EXPECT_EQ(durations, (std::set<std::string>{"1001/30000s", "1001/24000s", "1/25s", "1001/60000s"}));

  const auto assets = children(resources, "asset");
  // Assets are expected in the order of the clips: index 0 is "dusk" and index 3 is "sport".
  ASSERT_EQ(assets.size(), 5u);
  const ptree& dusk = *assets[0];
  EXPECT_EQ(attribute(dusk, "name"), "dusk");
  EXPECT_EQ(attribute(dusk, "hasVideo"), "1");
  // 01:00:00;00 in drop frame is 107,892 frames of 1001/30000 s.
  EXPECT_EQ(time_of(attribute(dusk, "start")), RationalTime::of(107892 * 1001, 30000));
  // 10.01 s × 30000/1001 is exactly 300 frames.
  EXPECT_EQ(time_of(attribute(dusk, "duration")), RationalTime::of(300 * 1001, 30000));
  EXPECT_EQ(dusk.get<std::string>("media-rep.<xmlattr>.src"), "file:///footage/Coast%20%26%20Sea/dusk%20%3C1%3E.mov");
  EXPECT_EQ(dusk.get<std::string>("media-rep.<xmlattr>.kind"), "original-media");
  std::map<std::string, std::string> metadata;
  for (const ptree* md : children(dusk.get_child("metadata"), "md")) metadata[attribute(*md, "key")] = attribute(*md, "value");
  EXPECT_EQ(metadata["com.apple.proapps.spotlight.kMDItemDescription"], "Boats \"moored\" <here> & gulls\nthen night");
  EXPECT_EQ(metadata["com.apple.proapps.spotlight.kMDItemKeywords"], "harbour, dusk blue hour, boats");
  EXPECT_EQ(metadata["com.apple.proapps.studio.reel"], "A001");
  EXPECT_EQ(assets[3]->get<std::string>("media-rep.<xmlattr>.src"), "file:///C:/Footage/Sport%20100%25/run%20%232.mov");
  // Times must fall on the frames of the asset's own format. This needs rounding in the export:
  // 5.5 s of "film" at 24000/1001 is 131.87 frames.
  for (const ptree* asset : assets) {
    const ptree& format = *formats.at(attribute(*asset, "format"));
    const RationalTime frame = time_of(attribute(format, "frameDuration"));
    EXPECT_TRUE(on_frame(time_of(attribute(*asset, "duration")), frame)) << attribute(*asset, "name");
    EXPECT_TRUE(on_frame(time_of(attribute(*asset, "start")), frame)) << attribute(*asset, "name");
  }
}

TEST_F(FcpxmlExportTest, TheEventHoldsKeywordCollectionsTheClipsAndAProject) {
  const ptree& event = tree_.get_child("fcpxml.library.event");
  EXPECT_EQ(attribute(event, "name"), "Kestrin selection (5 clips)");
  std::set<std::string> collections;
  for (const ptree* collection : children(event, "keyword-collection")) collections.insert(attribute(*collection, "name"));
  // The collection names must match the keywords as the clips carry them, so "dusk blue hour" has
  // lost its comma here too.
  EXPECT_EQ(collections, (std::set<std::string>{"harbour", "dusk blue hour", "boats", "Côte d'Azur"}));
  const auto clips = children(event, "asset-clip");
  ASSERT_EQ(clips.size(), 5u);
  EXPECT_EQ(clips[0]->get<std::string>("note"), "Boats \"moored\" <here> & gulls\nthen night");
  // One keyword element carries the clip's keywords, as Final Cut writes them.
  EXPECT_EQ(clips[0]->get<std::string>("keyword.<xmlattr>.value"), "harbour, dusk blue hour, boats");
  EXPECT_EQ(children(event, "project").size(), 1u);
}

// The project's spine: the clips one after another from zero, every offset
// and duration a whole number of the sequence's frames, each clip no longer
// than its asset.
TEST_F(FcpxmlExportTest, TheProjectsTimelinePlacesTheClipsOneAfterAnother) {
  const ptree& resources = tree_.get_child("fcpxml.resources");
  std::map<std::string, const ptree*> by_id;
  // Formats and assets go into one map, since a sequence's format and a clip's ref both point at
  // ids among the resources.
  for (const auto& [key, child] : resources) by_id[attribute(child, "id")] = &child;
  const ptree& sequence = tree_.get_child("fcpxml.library.event.project.sequence");
  const RationalTime frame = time_of(attribute(*by_id.at(attribute(sequence, "format")), "frameDuration"));
  EXPECT_EQ(frame, RationalTime::of(1001, 30000));  // the first clip's rate
  EXPECT_EQ(attribute(sequence, "tcFormat"), "DF");

  RationalTime offset;
  std::vector<std::string> names;
  for (const ptree* clip : children(sequence.get_child("spine"), "asset-clip")) {
    names.push_back(attribute(*clip, "name"));
    EXPECT_EQ(time_of(attribute(*clip, "offset")), offset) << names.back();
    const RationalTime duration = time_of(attribute(*clip, "duration"));
    // The sequence's frame counts here, not the clip's own. "europe" lasts 3.04 s, which is 91.1
    // frames of 1001/30000 s, so 91 is the most that fits within its asset.
    EXPECT_TRUE(on_frame(duration, frame)) << names.back() << " " << duration.text();
    const ptree& asset = *by_id.at(attribute(*clip, "ref"));
    const RationalTime asset_length = time_of(attribute(asset, "duration"));
    // Compares the two fractions by cross-multiplying, which keeps the check exact where a
    // division into decimals would round.
    EXPECT_LE(duration.numerator * asset_length.denominator, asset_length.numerator * duration.denominator)
        << names.back();
    // A clip starts at its asset's first frame, which is the file's timecode and not always zero:
    // "dusk" starts at one hour.
    EXPECT_EQ(attribute(*clip, "start"), attribute(asset, "start")) << names.back();
    // The exact sum is where the next clip must begin, so a gap or an overlap of a single frame
    // fails. After the last clip it must equal the sequence's duration.
    offset = offset + duration;
  }
  EXPECT_THAT(names, ::testing::ElementsAre("dusk", "film", "europe", "sport", "again"));
  EXPECT_EQ(time_of(attribute(sequence, "duration")), offset);
}

// Covers the two ends: no clips at all, and a clip with only a title and a path. An unknown rate
// counts as 25 and a zero duration as one frame, so even such a clip has a length.
TEST(FcpxmlExportEdgeTest, AnEmptySelectionAndAnUnprobedClipStillValidate) {
  TemporaryFolder folder;
  ExportClip pending;
  pending.title = "pending";
  pending.path = "/footage/pending.mov";
  for (const auto& clips : {std::vector<ExportClip>{}, std::vector<ExportClip>{pending}}) {
    auto result = run_tool({"xmllint", "--noout", "--dtdvalid", FCPXML_RULES,
                            write_export_file(folder, "e.fcpxml", fcpxml_document(clips, "Kestrin selection"))});
    EXPECT_EQ(result.exit_code, 0) << result.error_output;
  }
}

// ---- MLT, played by melt ----

class MltExportTest : public ::testing::Test {
 protected:
  // Makes and probes the clips once for all tests of the suite. An exception is kept as text in
  // start_failure, and SetUp then fails each test with that reason.
  static void SetUpTestSuite() {
    try {
      workspace = new testing_support::FfmpegWorkspace();
      const media::ToolPaths tools = media::ToolPaths::in_workspace(workspace->root());
      struct Source {
        const char* name;
        ClipRequest request;
      };
      // The first clip sets the profile's rate and is the only one with a timecode. The names put
      // an ampersand, an accent and angle brackets into real paths that melt must open.
      const Source sources[] = {
          {"harbour & sea 1.mov", {.duration = 1.2, .rate = "30000/1001", .timecode = "01:00:00;00"}},
          {"Côte d'Azur <2>.mp4", {.duration = 0.8, .width = 160, .height = 120, .rate = "25"}},
          {"film 3.mp4", {.duration = 1, .rate = "24000/1001"}},
      };
      for (const Source& source : sources) {
        const std::string path = workspace->folder().text() + "/" + source.name;
        testing_support::make_clip(path, source.request);
        // Duration, rate and size come from the probe and not from the request, so the export gets
        // the values measured on the finished file.
        const media::ProbedClip probed = media::probe_clip(tools, path);
        ExportClip clip;
        clip.path = path;
        clip.filename = source.name;
        clip.title = std::string("Title of ") + source.name;
        clip.description = "A \"quoted\" & <marked> description";
        clip.duration = probed.metadata["duration"].get<double>();
        clip.fps = probed.metadata["fps"].get<double>();
        clip.width = probed.metadata["width"].get<std::int64_t>();
        clip.height = probed.metadata["height"].get<std::int64_t>();
        clip.source_timecode = probed.tags.timecode;
        clips->push_back(clip);
      }
    } catch (const std::exception& error) {
      start_failure = error.what();
    }
  }
  static void TearDownTestSuite() {
    delete workspace;
    workspace = nullptr;
    // Emptied so that a repeated run of the suite in the same process does not add the clips a
    // second time.
    clips->clear();
  }
  void SetUp() override {
    ASSERT_TRUE(start_failure.empty()) << start_failure;
    ASSERT_TRUE(platform::find_program("melt")) << "melt is missing";
  }

  // Shared by the tests of the suite, which must leave these unchanged; a test that needs a
  // different clip works on a copy.
  static inline testing_support::FfmpegWorkspace* workspace = nullptr;
  static inline std::vector<ExportClip>* clips = new std::vector<ExportClip>();
  static inline std::string start_failure;
};

TEST_F(MltExportTest, ProbingReadsTheFilesOwnTimecode) {
  EXPECT_EQ((*clips)[0].source_timecode, "01:00:00;00");
  EXPECT_EQ((*clips)[1].source_timecode, "");
}

TEST_F(MltExportTest, MeltLoadsEveryClipAndPlaysThePlaylistToItsEnd) {
  TemporaryFolder folder;
  const std::string file = write_export_file(folder, "selection.mlt", mlt_document(*clips, "Kestrin selection (3 clips)"));
  // terminate_on_pause ends the run at the end of the playlist instead of
  // holding its last frame.
  auto result = run_tool({"melt", file, "-consumer", "null", "terminate_on_pause=1"});
  // Checked first and fatally, because the output of a run that was cut short would say nothing
  // about the playlist.
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.error_output;
  // melt names a file it cannot load in its error output, as the next test confirms, so the text
  // is searched besides the exit code. The frame counter below shows that playing really began.
  EXPECT_EQ(result.error_output.find("failed to load"), std::string::npos) << result.error_output;
  EXPECT_NE(result.error_output.find("Current Frame:"), std::string::npos) << result.error_output;

  // The playlist: one entry per producer, each a whole clip at the profile's rate.
  ptree tree;
  boost::property_tree::read_xml(file, tree);
  const ptree& mlt = tree.get_child("mlt");
  EXPECT_EQ(mlt.get<int>("profile.<xmlattr>.frame_rate_num"), 30000);
  EXPECT_EQ(mlt.get<int>("profile.<xmlattr>.frame_rate_den"), 1001);
  // Maps each producer's id to the path in its resource property, so that an entry can be followed
  // to the file it plays.
  std::map<std::string, std::string> resources;
  for (const ptree* producer : children(mlt, "producer"))
    for (const ptree* property : children(*producer, "property"))
      if (attribute(*property, "name") == "resource") resources[attribute(*producer, "id")] = property->data();
  ASSERT_EQ(resources.size(), 3u);
  const auto entries = children(mlt.get_child("playlist"), "entry");
  ASSERT_EQ(entries.size(), 3u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entries follow the order of the clips, and each path must come back from the XML exactly as
    // it went in.
    EXPECT_EQ(resources.at(attribute(*entries[i], "producer")), (*clips)[i].path);
    EXPECT_EQ(attribute(*entries[i], "in"), "0");
  }
  // 1.2 s of 29.97 is 36 frames: the last one is 35.
  EXPECT_EQ(attribute(*entries[0], "out"), "35");
}

TEST_F(MltExportTest, AMissingFileIsWhatMeltReportsSoThePlayCheckCanFail) {
  TemporaryFolder folder;
  // A copy of a clip that loads, with only the path changed, so the missing file is the one
  // difference that can cause the message.
  std::vector<ExportClip> missing = {(*clips)[0]};
  missing[0].path = folder.text() + "/gone.mov";
  auto result = run_tool({"melt", write_export_file(folder, "gone.mlt", mlt_document(missing, "gone")), "-consumer", "null",
                          "terminate_on_pause=1"});
  EXPECT_NE(result.error_output.find("failed to load"), std::string::npos) << result.error_output;
}

}  // namespace
}  // namespace kestrin::catalog
