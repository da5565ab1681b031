// The line-based exports read back as their readers read them: the CSV by
// RFC 4180, the ALE by its sections and tabs, the EDL by its event lines; and
// the text encodings the XML formats rest on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "catalog/export/ale_export.hpp"
#include "catalog/export/csv_export.hpp"
#include "catalog/export/edl_export.hpp"
#include "catalog/export/export_text.hpp"
#include "catalog/export/export_time.hpp"
#include "core/errors.hpp"

namespace kestrin::catalog {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Two clips whose texts hold everything the formats must encode: accents,
// quotes, commas, tabs and line breaks, a leading "=", markup characters.
std::vector<ExportClip> awkward_clips() {
  // The tests read this clip first, and its position matters: the ALE takes the file's one frame
  // rate from it.
  ExportClip harbour;
  harbour.id = "0123456789abcdef0001";
  harbour.path = "C:\\Footage\\Côte d'Azur\\harbour #1, dusk.mov";
  harbour.filename = "harbour #1, dusk.mov";
  harbour.location = "Côte d'Azur";
  harbour.title = "Harbour \"at\" dusk";
  harbour.description = "Boats <moored> & gulls,\nthen\tthe lights come on.";
  harbour.keywords = {"harbour", "dusk, blue hour", "boats"};
  harbour.shot_type = "aerial";
  // At 25 frames a second 12.5 s is 312.5 frames, which the ALE rounds up to 313: 12 × 25 + 13, so
  // a duration of 00:00:12:13 and an end at 10:00:12:13.
  harbour.duration = 12.5;
  harbour.size = 1048576;
  harbour.width = 1920;
  harbour.height = 1080;
  harbour.fps = 25;
  harbour.codec = "h264";
  harbour.favourite = true;
  harbour.source_timecode = "10:00:00:00";
  // Longer than eight characters and holding spaces and brackets: the ALE's Tape column carries it
  // whole, while the EDL's reel field must cut it to A001_C00.
  harbour.source_reel = "A001_C003 (cam B)";

  // Reel, source timecode and keywords stay unset, so this clip exercises the fallbacks: the ALE
  // names the tape after the file without its extension, the EDL writes AX, and both start the
  // source at zero.
  ExportClip formula;
  formula.id = "0123456789abcdef0002";
  formula.path = "\\\\nas\\share\\Über\\=SUM(A1).mp4";
  formula.filename = "=SUM(A1).mp4";
  formula.location = "Über";
  formula.title = "=HYPERLINK(\"x\")";
  formula.description = "";
  formula.shot_type = "uncertain";
  // Counted at the first clip's 25 this is 76 frames, 00:00:03:01. At the clip's own 50 it would
  // be 152 frames, 00:00:03:02, so the expected text shows which rate was used.
  formula.duration = 3.04;
  formula.size = 99;
  formula.width = 1280;
  formula.height = 720;
  formula.fps = 50;
  formula.codec = "prores";
  return {harbour, formula};
}

// RFC 4180: rows end in CR LF, a quoted field may hold commas, quotes
// (doubled) and line breaks.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  // in_quotes is true between an opening quote and its closing one. quoted stays true until the
  // field ends, so that a final "" with no CR LF after it, which leaves both field and row empty,
  // is still noticed by the check at the end.
  bool quoted = false, in_quotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_quotes) {
      // This must come before the test for a single quote, or the first half of a doubled quote
      // would close the field. The content a""b reads as a"b, and the extra step over the second
      // quote keeps it from being counted again.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      } else {
        field += c;
      }
      // Skipping the rest lets commas and line breaks inside quotes stay part of the field instead
      // of ending it or the row.
      continue;
    }
    if (c == '"') {
      EXPECT_TRUE(field.empty()) << "a quote inside an unquoted field";
      in_quotes = quoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      quoted = false;
    } else if (c == '\r') {
      // at() throws when the CR is the last character, so a cut-off ending fails the test instead
      // of reading past the text.
      EXPECT_EQ(text.at(i + 1), '\n');
      ++i;
      // No comma follows the last field of a row, so it is stored here: a,b and CR LF give two
      // fields, and a comma just before the CR LF gives a final empty one.
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      quoted = false;
    } else {
      EXPECT_NE(c, '\n') << "a bare line feed outside quotes";
      field += c;
    }
  }
  EXPECT_FALSE(in_quotes);
  EXPECT_TRUE(row.empty() && field.empty() && !quoted) << "the last row has no CR LF";
  return rows;
}

TEST(CsvExportTest, ReadsBackWithTheColumnsAndOneRowPerClip) {
  const std::string document = csv_document(awkward_clips());
  // The document must open with the UTF-8 byte order mark. It is checked fatally because the next
  // line drops three bytes unseen, and would otherwise eat into the first column name.
  ASSERT_EQ(document.substr(0, 3), "\xEF\xBB\xBF");
  const auto rows = parse_csv(document.substr(3));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_THAT(rows[0], ElementsAre("Path", "File name", "Location", "Title", "Description", "Keywords", "Shot type",
                                   "Duration (s)", "Size (bytes)", "Resolution", "Frame rate", "Codec", "Favourite"));
  // Numbers carry no padding zeros (12.5, 25). The keywords are joined with a comma and a space,
  // so "dusk, blue hour" can no longer be told from two keywords; the quoting protects the column,
  // not the list.
  EXPECT_THAT(rows[1], ElementsAre("C:\\Footage\\Côte d'Azur\\harbour #1, dusk.mov", "harbour #1, dusk.mov",
                                   "Côte d'Azur", "Harbour \"at\" dusk",
                                   "Boats <moored> & gulls,\nthen\tthe lights come on.",
                                   "harbour, dusk, blue hour, boats", "aerial", "12.5", "1048576", "1920x1080", "25",
                                   "h264", "yes"));
  // Texts a spreadsheet would run as formulas are shown as text.
  EXPECT_THAT(rows[2], ElementsAre("\\\\nas\\share\\Über\\=SUM(A1).mp4", "'=SUM(A1).mp4", "Über",
                                   "'=HYPERLINK(\"x\")", "", "", "uncertain", "3.04", "99", "1280x720", "50",
                                   "prores", "no"));
}

TEST(CsvExportTest, AClipNeverProbedLeavesItsTechnicalFieldsEmpty) {
  // Duration, picture size, rate and codec are left at their defaults and must come out empty
  // rather than as zeros. The byte size is the exception and reads 0.
  ExportClip pending;
  pending.path = "/footage/a.mov";
  pending.filename = "a.mov";
  pending.title = "a";
  pending.shot_type = "uncertain";
  const auto rows = parse_csv(csv_document({pending}).substr(3));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_THAT(rows[1], ElementsAre("/footage/a.mov", "a.mov", "", "a", "", "", "uncertain", "", "0", "", "", "",
                                   "no"));
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline gives no part for the nothing after a final separator: "a" and a tab would yield one
  // field. Adding the empty one keeps the count equal to separators plus one, which the comparison
  // of row and column counts needs. An empty text yields no parts.
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// The lines of a text with CR LF endings; a bare CR or LF fails.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "the last line has no CR LF";
    // The expectation above does not stop the loop, so the unfinished line is taken up to the end
    // of the text; start then lands beyond the end and the loop finishes.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // find_first_of looks for either character, not the pair, so this catches a lone CR or LF left
    // inside the line.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// The heading is a list of pairs rather than a map because the tests check the order of its
// entries as well. A value in a row belongs to the column at the same index.
struct Ale {
  std::vector<std::pair<std::string, std::string>> heading;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// Sections introduced by Heading, Column and Data, blank lines between.
Ale parse_ale(const std::string& text) {
  Ale ale;
  const auto lines = crlf_lines(text);
  std::string section;
  for (const std::string& line : lines) {
    // A blank line closes the section, and section being empty is how the next title knows that
    // the blank line was there. Without the reset every later title would fail.
    if (line.empty()) {
      section.clear();
      continue;
    }
    if (line == "Heading" || line == "Column" || line == "Data") {
      EXPECT_TRUE(section.empty()) << "no blank line before " << line;
      section = line;
      continue;
    }
    auto fields = split(line, '\t');
    if (section == "Heading") {
      EXPECT_EQ(fields.size(), 2u) << line;
      // The count check above lets the code run on, so the second field is read only if it exists.
      // The first does, since blank lines never get this far.
      ale.heading.emplace_back(fields.at(0), fields.size() > 1 ? fields[1] : "");
    } else if (section == "Column") {
      EXPECT_TRUE(ale.columns.empty()) << "a second Column line";
      ale.columns = fields;
    } else if (section == "Data") {
      // This also enforces the order of the sections: if Data came before Column, columns would
      // still be empty and the rows would fail here.
      EXPECT_EQ(fields.size(), ale.columns.size()) << line;
      ale.rows.push_back(fields);
    } else {
      ADD_FAILURE() << "a line outside any section: " << line;
    }
  }
  return ale;
}

// The colon before the frames is what marks non-drop counting; drop frame writes a semicolon
// there. The frame digits are not held to a rate.
const std::regex NON_DROP_TIMECODE(R"(\d\d:[0-5]\d:[0-5]\d:\d\d)");

TEST(AleExportTest, ReadsBackAsHeadingColumnsAndOneTabbedRowPerClip) {
  const Ale ale = parse_ale(ale_document(awkward_clips()));
  EXPECT_THAT(ale.heading, ElementsAre(std::pair<std::string, std::string>{"FIELD_DELIM", "TABS"},
                                       std::pair<std::string, std::string>{"VIDEO_FORMAT", "1080"},
                                       std::pair<std::string, std::string>{"AUDIO_FORMAT", "48khz"},
                                       std::pair<std::string, std::string>{"FPS", "25"}));
  EXPECT_THAT(ale.columns, ElementsAre("Name", "Tracks", "Start", "End", "Duration", "Tape", "Source File", "FPS",
                                       "Description", "Keywords", "Shot Type"));
  ASSERT_EQ(ale.rows.size(), 2u);
  // Tabs and line breaks inside a field would break the row: they become spaces.
  EXPECT_THAT(ale.rows[0], ElementsAre("Harbour \"at\" dusk", "V", "10:00:00:00", "10:00:12:13", "00:00:12:13",
                                       "A001_C003 (cam B)", "harbour #1, dusk.mov", "25",
                                       "Boats <moored> & gulls, then the lights come on.",
                                       "harbour, dusk, blue hour, boats", "aerial"));
  // The second clip runs at 50 but the file's one rate is the first clip's;
  // without a timecode of its own it starts at zero.
  EXPECT_THAT(ale.rows[1], ElementsAre("=HYPERLINK(\"x\")", "V", "00:00:00:00", "00:00:03:01", "00:00:03:01",
                                       "=SUM(A1)", "=SUM(A1).mp4", "50", "", "", "uncertain"));
  for (const auto& row : ale.rows)
    for (int column : {2, 3, 4}) EXPECT_TRUE(std::regex_match(row[column], NON_DROP_TIMECODE)) << row[column];
}

TEST(AleExportTest, NtscRatesAreWrittenAsEditorsNameThem) {
  ExportClip clip;
  clip.filename = "a.mov";
  clip.title = "a";
  clip.fps = 23.976;
  clip.duration = 1;
  // A height of 2160 is written as CUSTOM, where the 1080 of the awkward clips is written as 1080.
  clip.height = 2160;
  const Ale ale = parse_ale(ale_document({clip}));
  EXPECT_THAT(ale.heading[1], (std::pair<std::string, std::string>{"VIDEO_FORMAT", "CUSTOM"}));
  EXPECT_THAT(ale.heading[3], (std::pair<std::string, std::string>{"FPS", "23.976"}));
  EXPECT_EQ(ale.rows.at(0).at(4), "00:00:01:00");  // 23.976 frames round to 24, one timecode second
}

// The members stand in the order of the groups in EDL_EVENT, because parse_edl fills them by
// position; reordering one without the other would silently swap timecodes.
struct EdlEvent {
  int number;
  std::string reel, track, transition, source_in, source_out, record_in, record_out;
  std::vector<std::string> comments;
};

struct Edl {
  std::string title, fcm;
  std::vector<EdlEvent> events;
};

// The whole line must match: three digits, two spaces, a reel of one to eight characters without
// spaces, the track, a cut (C), then source in and out and record in and out, one space apart.
const std::regex EDL_EVENT(R"((\d{3})  (\S{1,8}) +(V|AA/V) +(C) +(\S+) (\S+) (\S+) (\S+))");

Edl parse_edl(const std::string& text) {
  Edl edl;
  for (const std::string& line : crlf_lines(text)) {
    std::smatch match;
    if (line.rfind("TITLE: ", 0) == 0) {
      edl.title = line.substr(7);
    } else if (line.rfind("FCM: ", 0) == 0) {
      edl.fcm = line.substr(5);
    } else if (line.rfind("*", 0) == 0) {
      // Comment lines carry no event number, so they belong to the event last read, and one that
      // comes before any event has no owner.
      if (edl.events.empty()) ADD_FAILURE() << "a comment before any event";
      else edl.events.back().comments.push_back(line);
    } else if (std::regex_match(line, match, EDL_EVENT)) {
      // stoi reads in base ten whatever the leading zeros, so 010 is event 10.
      edl.events.push_back({std::stoi(match[1]), match[2], match[3], match[4], match[5], match[6], match[7],
                            match[8], {}});
    } else if (!line.empty()) {
      ADD_FAILURE() << "not an EDL line: " << line;
    }
  }
  return edl;
}

// A timecode that exists in the counting: frames below the base, and in drop
// frame never a skipped frame number.
void expect_valid_timecode(const std::string& text, int base, bool drop) {
  auto timecode = parse_timecode(text, base);
  ASSERT_TRUE(timecode) << text;
  EXPECT_EQ(timecode->drop_frame, drop) << text;
  // Writing the parsed value back must give the same text. 00:01:00;00 does not exist in drop
  // frame, as minute one starts at ;02, so no frame count is written that way and the comparison
  // would fail.
  EXPECT_EQ(format_timecode(*timecode, base), text);
}

std::int64_t frames_of(const std::string& text, int base) { return parse_timecode(text, base).value().frames; }

void expect_contiguous_timeline(const Edl& edl, int base, bool drop) {
  // The record side starts at one hour, which at base 25 is frame 90000. If the first event lasts
  // 313 frames, the second must enter at 90313: no gap and no overlap.
  std::int64_t record = frames_of(drop ? "01:00:00;00" : "01:00:00:00", base);
  for (const EdlEvent& event : edl.events) {
    for (const std::string* timecode : {&event.source_in, &event.source_out, &event.record_in, &event.record_out})
      expect_valid_timecode(*timecode, base, drop);
    EXPECT_EQ(frames_of(event.record_in, base), record) << event.number;
    const std::int64_t length = frames_of(event.record_out, base) - frames_of(event.record_in, base);
    EXPECT_GT(length, 0) << event.number;
    // A cut plays at the source's own speed, so both sides must last equally long. Comparing frame
    // counts makes this hold in drop frame too, where the two sides may skip numbers at different
    // places.
    EXPECT_EQ(frames_of(event.source_out, base) - frames_of(event.source_in, base), length) << event.number;
    record += length;
  }
}

TEST(EdlExportTest, EventsCutOneClipAfterAnotherWithValidTimecodes) {
  const Edl edl = parse_edl(edl_document(awkward_clips(), "Kestrin selection (2 clips)"));
  EXPECT_EQ(edl.title, "Kestrin selection (2 clips)");
  EXPECT_EQ(edl.fcm, "NON-DROP FRAME");
  ASSERT_EQ(edl.events.size(), 2u);
  EXPECT_EQ(edl.events[0].number, 1);
  EXPECT_EQ(edl.events[1].number, 2);
  // The reel keeps what the format allows of the file's own, at most eight.
  EXPECT_EQ(edl.events[0].reel, "A001_C00");
  EXPECT_EQ(edl.events[1].reel, "AX");
  EXPECT_EQ(edl.events[0].source_in, "10:00:00:00");
  EXPECT_EQ(edl.events[1].source_in, "00:00:00:00");
  EXPECT_EQ(edl.events[0].record_in, "01:00:00:00");
  EXPECT_THAT(edl.events[0].comments, ElementsAre("* FROM CLIP NAME: harbour #1, dusk.mov",
                                                  "* SOURCE FILE: C:\\Footage\\Côte d'Azur\\harbour #1, dusk.mov"));
  expect_contiguous_timeline(edl, 25, false);
}

TEST(EdlExportTest, DropFrameTimelinesCountInDropFrame) {
  std::vector<ExportClip> clips(3);
  for (std::size_t i = 0; i < clips.size(); ++i) {
    clips[i].filename = "clip\t" + std::to_string(i) + "\n.mov";
    clips[i].fps = 29.97;
    clips[i].duration = 61.3;  // each crosses a minute, where drop frame skips numbers
  }
  clips[0].source_timecode = "00:59:30;00";
  const Edl edl = parse_edl(edl_document(clips, "Ünïcode\ttitle"));
  // Each accented letter becomes one question mark, though it takes two bytes in UTF-8, and the
  // tab becomes a space. The SOURCE FILE comments, by contrast, keep their accents.
  EXPECT_EQ(edl.title, "?n?code title");
  EXPECT_EQ(edl.fcm, "DROP FRAME");
  ASSERT_EQ(edl.events.size(), 3u);
  EXPECT_EQ(edl.events[0].source_in, "00:59:30;00");
  EXPECT_EQ(edl.events[0].comments.at(0), "* FROM CLIP NAME: clip 0 .mov");
  // At 29.97, 61.3 s is about 1837 frames. Counted from 01:00:00;00, 1837 frames end at
  // 01:01:01;09 and not ;07, because minute one skips ;00 and ;01.
  expect_contiguous_timeline(edl, 30, true);
}

TEST(EdlExportTest, MoreClipsThanEventNumbersAreRefused) {
  std::vector<ExportClip> clips(1000);
  for (ExportClip& clip : clips) clip.filename = "a.mov";
  EXPECT_THROW(edl_document(clips, "many"), InvalidInput);
  // 999 clips is the largest list that three-digit event numbers can hold. The last number being
  // 999 also shows that numbering starts at 1 and that clips without a duration still get an
  // event.
  clips.pop_back();
  EXPECT_EQ(parse_edl(edl_document(clips, "many")).events.back().number, 999);
}

TEST(ExportTextTest, FileUrlsPercentEncodeEverythingButThePathsShape) {
  struct Case {
    const char* path;
    const char* url;
  };
  // A drive path gets an empty host, hence three slashes, while a network path turns its server
  // into the host. Non-ASCII letters are encoded byte by byte: ô is C3 B4 in UTF-8 and becomes
  // %C3%B4.
  const Case cases[] = {
      {"C:\\Footage\\a b.mov", "file:///C:/Footage/a%20b.mov"},
      {"D:/Clips/Côte #1 100%.mov", "file:///D:/Clips/C%C3%B4te%20%231%20100%25.mov"},
      {"\\\\nas\\share\\x&y?.mov", "file://nas/share/x%26y%3F.mov"},
      {"/footage/Über/a'b\".mov", "file:///footage/%C3%9Cber/a%27b%22.mov"},
      // A backslash in a POSIX name is part of the name.
      {"/footage/back\\slash.mov", "file:///footage/back%5Cslash.mov"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
}

TEST(ExportTextTest, XmlTextEscapesMarkupAndDropsWhatXmlCannotHold) {
  EXPECT_EQ(xml_text("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  // Breaks and tabs are written as character references because an XML reader turns literal ones
  // in an attribute value into spaces.
  EXPECT_EQ(xml_text("line\nbreak\ttab"), "line&#10;break&#9;tab");
  // The length is given because the text holds a NUL, at which a plain literal would end: three
  // letters, the NUL, four letters and the bell make nine.
  EXPECT_EQ(xml_text(std::string("nul\0bell\a", 9)), "nulbell");
  EXPECT_EQ(xml_text("caf\xC3\xA9 \xFF"), "caf\xC3\xA9 \xEF\xBF\xBD");  // invalid UTF-8 becomes U+FFFD
}

TEST(ExportTextTest, SingleLinesFoldEveryBreakIntoOneSpace) {
  EXPECT_EQ(single_line("  a\r\n\tb \x0B c  "), "a b c");
  EXPECT_EQ(single_line("para\xE2\x80\xA8graph"), "para graph");  // U+2028
  EXPECT_EQ(ascii_line("Côte\td'Azur"), "C?te d'Azur");
}

TEST(ExportTextTest, KeywordsAreJoinedInTheirOrderWithoutEmptyOnes) {
  using Keywords = std::vector<std::string>;
  EXPECT_EQ(keyword_text(Keywords{}), "");
  EXPECT_EQ(keyword_text(Keywords{"sea"}), "sea");
  // An empty keyword leaves no separator behind, at either end or in the middle, and a comma
  // inside a keyword is kept as it is.
  EXPECT_EQ(keyword_text(Keywords{"", "sea", "", "dusk, harbour", ""}), "sea, dusk, harbour");
}

TEST(ExportTextTest, PercentEncodingKeepsOnlyTheUnreservedAndTheGivenCharacters) {
  EXPECT_EQ(percent_encoded("Az09-._~"), "Az09-._~");
  // The percent sign is itself encoded, otherwise a literal % in a name would read back as the
  // start of an escape.
  EXPECT_EQ(percent_encoded("a b/c%\\"), "a%20b%2Fc%25%5C");
  EXPECT_EQ(percent_encoded("a b/c", "/"), "a%20b/c");
  EXPECT_EQ(percent_encoded("Côte"), "C%C3%B4te");
  EXPECT_EQ(percent_encoded(std::string_view("nul\0", 4), std::string_view("\0", 1)), "nul%00") << "a NUL is never kept";
}

}  // namespace
}  // namespace kestrin::catalog
