// The scan job record's conversion to and from its stored JSON: the records
// the scans write, with their members in the order they joined, and stored
// records of other versions, whose unknown or ill-typed members come back as
// they were stored.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/scan/job_record.hpp"

namespace kestrin::catalog {
namespace {

// Builds job records with setters or from JSON, merges changes into them and compares the stored
// text as a whole, so that the order of the members counts as much as their values. text_of() and
// read() are the two directions of the conversion. The tests also look at fields(), the typed view
// of the same record: a member whose stored value does not fit its type is absent there, yet its
// value stays in the record and is written back.
std::string text_of(const JobRecord& record) { return to_json_text(record.to_json()); }

JobRecord read(const std::string& text) { return JobRecord::from_json(parse_json(text)); }

TEST(JobRecordJson, EachFieldIsWrittenUnderItsNameAsItsJsonType) {
  struct Case {
    JobRecord record;
    const char* text;
  };
  const std::vector<Case> cases = {
      {JobRecord().state(ScanState::interrupted), R"({"state": "interrupted"})"},
      {JobRecord().root("R:\\Footage"), R"({"root": "R:\\Footage"})"},
      {JobRecord().limit(500), R"({"limit": 500})"},
      {JobRecord().full(true), R"({"full": true})"},
      {JobRecord().stage(ScanStage::discovery), R"({"stage": "discovery"})"},
      {JobRecord().exclusions({"Proxies", "Übersicht"}), R"({"exclusions": ["Proxies", "\u00dcbersicht"]})"},
      {JobRecord().ids({"aaaaaaaaaaaaaaaaaaaa"}), R"({"ids": ["aaaaaaaaaaaaaaaaaaaa"]})"},
      {JobRecord().index(0), R"({"index": 0})"},
      {JobRecord().cursor(17), R"({"cursor": 17})"},
      {JobRecord().total(120), R"({"total": 120})"},
      {JobRecord().discovered(121), R"({"discovered": 121})"},
      {JobRecord().excluded_folders(2), R"({"excluded_folders": 2})"},
      {JobRecord().done(3), R"({"done": 3})"},
      {JobRecord().errors(4), R"({"errors": 4})"},
      {JobRecord().reused(5), R"({"reused": 5})"},
      {JobRecord().started(1700000000.5), R"({"started": 1700000000.5})"},
      {JobRecord().finished(1700000000.0), R"({"finished": 1700000000.0})"},
      {JobRecord().current("Reading folder structure\u2026"), R"({"current": "Reading folder structure\u2026"})"},
      {JobRecord().phase("Finding video files"), R"({"phase": "Finding video files"})"},
      {JobRecord().message(""), R"({"message": ""})"},
      {JobRecord().warnings({}), R"({"warnings": []})"},
      {JobRecord().inventory({{"A", 2, 1}}), R"({"inventory": [{"location": "A", "count": 2, "ready": 1}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(c.record), c.text);
    // The same text is read and written again, which covers reading without a second table of
    // cases.
    EXPECT_EQ(text_of(read(c.text)), c.text) << "read back";
  }
}

TEST(JobRecordJson, ASampleScanIsStoredInTheOrderItsMembersJoined) {
  JobRecord record = JobRecord()
                         .state(ScanState::discovering)
                         .root("R:\\Footage")
                         .limit(50)
                         .index(0)
                         .full(false)
                         .stage(ScanStage::discovery)
                         .exclusions({"Proxies"})
                         .total(0)
                         .done(0)
                         .errors(0)
                         .reused(0)
                         .started(1700000000.5)
                         .current("Reading folder structure\u2026")
                         .warnings({})
                         .ids({});
  // Members the record already has keep their place and take the new value; discovered,
  // excluded_folders and phase are new and join at the end in the order they were set.
  record.merge(JobRecord()
                   .state(ScanState::running)
                   .stage(ScanStage::analysis)
                   .ids({"a", "b"})
                   .total(2)
                   .discovered(7)
                   .excluded_folders(1)
                   .warnings({"Could not read x.mov: gone"})
                   .current("")
                   .phase("Preparing clips"));
  // A small change, as for one clip's progress: index and reused go from 0 to 1 and nothing else
  // moves.
  record.merge(JobRecord().index(1).reused(1));
  // Emptying current and phase keeps both members in the record, while finished and message join
  // as the last two.
  record.merge(JobRecord()
                   .state(ScanState::complete)
                   .current("")
                   .phase("")
                   .finished(1700000100.25)
                   .message("Scan complete."));

  const std::string expected =
      R"({"state": "complete", "root": "R:\\Footage", "limit": 50, "index": 1, "full": false, )"
      R"("stage": "analysis", "exclusions": ["Proxies"], "total": 2, "done": 0, "errors": 0, "reused": 1, )"
      R"("started": 1700000000.5, "current": "", "warnings": ["Could not read x.mov: gone"], "ids": ["a", "b"], )"
      R"("discovered": 7, "excluded_folders": 1, "phase": "", "finished": 1700000100.25, "message": "Scan complete."})";
  EXPECT_EQ(text_of(record), expected);
  EXPECT_EQ(text_of(read(expected)), expected);
  const JobFields& fields = record.fields();
  EXPECT_EQ(fields.state, ScanState::complete);
  EXPECT_EQ(fields.stage, ScanStage::analysis);
  EXPECT_EQ(id_count(fields), 2u);
  // The fields are optional, so this asks whether a cursor is there at all, not whether it is 0.
  EXPECT_FALSE(fields.cursor);
}

TEST(JobRecordJson, ARetryGetsItsMessageAndCurrentAfterItsOwnMembers) {
  JobRecord record = read(R"({"state": "paused", "full": true, "cursor": 9, "inventory": []})");
  // Assigned, not merged: the earlier full, cursor and inventory must not live on in the retry's
  // record.
  record = JobRecord()
               .state(ScanState::running)
               .ids({"a"})
               .index(0)
               .total(1)
               .done(0)
               .errors(0)
               .reused(0)
               .started(2.5)
               .warnings({})
               .root("Retry failed clips");
  // The state is already there and stays first; message and current are new and therefore follow
  // root.
  record.merge(JobRecord().state(ScanState::running).message("").current(""));
  EXPECT_EQ(text_of(record),
            R"({"state": "running", "ids": ["a"], "index": 0, "total": 1, "done": 0, "errors": 0, "reused": 0, )"
            R"("started": 2.5, "warnings": [], "root": "Retry failed clips", "message": "", "current": ""})");
  // Absent, not false: a record with full(false) would hold a value here.
  EXPECT_FALSE(record.fields().full);
  EXPECT_FALSE(record.fields().stage);
}

// A record of another version: a state this one does not know, counters of
// another type, lists with members that are no texts, a member of its own.
constexpr const char* OLD_RECORD =
    R"({"state": "scanning", "root": "R:\\Old", "total": 3.0, "done": "2", "ids": ["aaaa", 7], "started": 5, )"
    R"("exclusions": ["Proxies", 3], "full": 1, "legacy": {"kept": [1, 2]}, "stage": "analysis", )"
    R"("inventory": [{"location": "A", "count": 2}]})";

TEST(JobRecordJson, AnOldRecordIsReadAsFarAsItFitsAndStoredAgainAsItWas) {
  JobRecord record = read(OLD_RECORD);
  // The whole text comes back unchanged, with 3.0 still a fraction, the unknown "legacy" member
  // and the numbers inside the lists.
  EXPECT_EQ(text_of(record), OLD_RECORD);

  const JobFields& fields = record.fields();
  // "scanning" is no state known here, so the typed field stays empty.
  EXPECT_FALSE(fields.state);
  EXPECT_EQ(fields.root, "R:\\Old");
  // 3.0 is stored as a floating-point number and does not fit an integer counter, even though its
  // value is whole.
  EXPECT_FALSE(fields.total);
  EXPECT_FALSE(fields.done);
  // A list is read member by member: the text stays and the number 7 is left out of the typed
  // view.
  EXPECT_EQ(fields.ids, (std::vector<std::string>{"aaaa"}));
  // The other way round is accepted: the integer 5 is read as the time 5.0, though it is stored
  // again as 5.
  EXPECT_EQ(fields.started, 5.0);
  EXPECT_EQ(fields.exclusions, (std::vector<std::string>{"Proxies"}));
  EXPECT_FALSE(fields.full);
  EXPECT_EQ(fields.stage, ScanStage::analysis);
  // The list is present but empty, because its only entry has no "ready" and so is no complete
  // inventory row.
  ASSERT_TRUE(fields.inventory);
  EXPECT_TRUE(fields.inventory->empty());
}

TEST(JobRecordJson, ChangesReplaceMembersInTheirPlaceAndAddNewOnesAtTheEnd) {
  JobRecord record = read(OLD_RECORD);
  // The message is set first yet ends up last, since it is the only member the old record lacks;
  // the others take over their old places.
  record.merge(JobRecord().message("Paused.").state(ScanState::paused).total(4).started(6.5));
  EXPECT_EQ(text_of(record),
            R"({"state": "paused", "root": "R:\\Old", "total": 4, "done": "2", "ids": ["aaaa", 7], "started": 6.5, )"
            R"("exclusions": ["Proxies", 3], "full": 1, "legacy": {"kept": [1, 2]}, "stage": "analysis", )"
            R"("inventory": [{"location": "A", "count": 2}], "message": "Paused."})");
  EXPECT_EQ(record.fields().state, ScanState::paused);
  // Once set through a typed change, total can be read again: the 4 has replaced the 3.0 that did
  // not fit.
  EXPECT_EQ(record.fields().total, 4);
}

TEST(JobRecordJson, ChangesReadFromJsonCarryWhatTheyHoldToTheRecord) {
  JobRecord record = read(R"({"state": "running", "ids": []})");
  EXPECT_EQ(text_of(record), R"({"state": "running", "ids": []})");

  // Unknown and ill-typed members of the change are carried over as well. The state comes last in
  // the change but keeps its first place in the record.
  record.merge(read(R"({"note": {"by": "an older version"}, "done": "many", "phase": "x", "state": "paused"})"));
  EXPECT_EQ(text_of(record),
            R"({"state": "paused", "ids": [], "note": {"by": "an older version"}, "done": "many", "phase": "x"})");
  EXPECT_FALSE(record.fields().done);
  EXPECT_EQ(record.fields().phase, "x");

  // The typed 1 replaces the text "many" between note and phase, so an unfit value does not block
  // later changes.
  record.merge(JobRecord().done(1));
  EXPECT_EQ(text_of(record),
            R"({"state": "paused", "ids": [], "note": {"by": "an older version"}, "done": 1, "phase": "x"})");
}

TEST(JobRecordJson, OnlyAnObjectIsARecord) {
  // Valid JSON of another type is refused with an exception instead of being read as an empty
  // record.
  for (const char* text : {"[]", "\"idle\"", "null"})
    EXPECT_THROW(read(text), std::invalid_argument) << text;
  // An object without members is a valid record and gains no defaults.
  EXPECT_EQ(text_of(read("{}")), "{}");
}

}  // namespace
}  // namespace kestrin::catalog
