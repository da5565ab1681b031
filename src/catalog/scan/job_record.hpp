#pragma once
// The scan job record as typed fields. It is stored as one JSON object whose
// members keep the order in which they first joined it, so a record also
// knows that order, and keeps the members this version does not read as they
// were stored. job_record.cpp is the one place that converts it to and from
// that JSON.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace kestrin::catalog {

enum class ScanState { idle, discovering, running, pausing, paused, review, complete, failed, cancelled, interrupted };

// `discovery` until a sample is registered or an inventory enters review,
// `analysis` after that; a retry has none.
enum class ScanStage { discovery, analysis };

// One location of a full inventory's overview.
struct LocationCount {
  std::string location;
  std::int64_t count = 0;  // queued clips with that location
  std::int64_t ready = 0;  // of those, the ones already analysed
};

// The fields of a record, each absent while the record lacks it. A stored
// member whose value does not fit its field (a record of another version)
// reads as absent, and as what its texts are for a list; either way it is
// stored again as it was until it is written.
struct JobFields {
  std::optional<ScanState> state;
  std::optional<std::string> root;    // path text; "Retry failed clips" for a retry
  std::optional<std::int64_t> limit;  // the sample size asked for
  std::optional<bool> full;           // true for a full inventory
  std::optional<ScanStage> stage;
  std::optional<std::vector<std::string>> exclusions;
  std::optional<std::vector<std::string>> ids;  // a sample's or a retry's clips, in order
  std::optional<std::int64_t> index;            // clips handled; with `ids`, the position of the next
  std::optional<std::int64_t> cursor;           // `seq` of the last queue entry handled
  std::optional<std::int64_t> total;
  std::optional<std::int64_t> discovered;
  std::optional<std::int64_t> excluded_folders;
  std::optional<std::int64_t> done;
  std::optional<std::int64_t> errors;
  std::optional<std::int64_t> reused;
  std::optional<double> started;  // wall-clock seconds
  std::optional<double> finished;
  std::optional<std::string> current;
  std::optional<std::string> phase;
  std::optional<std::string> message;
  std::optional<std::vector<std::string>> warnings;
  std::optional<std::vector<LocationCount>> inventory;
};

// The number of clip ids in `ids` (0 when absent).
inline std::size_t id_count(const JobFields& job) { return job.ids ? job.ids->size() : 0; }

// A record, or changes to one (any of its members). Each setter adds its
// member at the end when the record lacks it and leaves it in its place
// otherwise, as writing a member of a JSON object does.
class JobRecord {
 public:
  const JobFields& fields() const { return fields_; }

  JobRecord& state(ScanState value);
  JobRecord& root(std::string value);
  JobRecord& limit(std::int64_t value);
  JobRecord& full(bool value);
  JobRecord& stage(ScanStage value);
  JobRecord& exclusions(std::vector<std::string> value);
  JobRecord& ids(std::vector<std::string> value);
  JobRecord& index(std::int64_t value);
  JobRecord& cursor(std::int64_t value);
  JobRecord& total(std::int64_t value);
  JobRecord& discovered(std::int64_t value);
  JobRecord& excluded_folders(std::int64_t value);
  JobRecord& done(std::int64_t value);
  JobRecord& errors(std::int64_t value);
  JobRecord& reused(std::int64_t value);
  JobRecord& started(double value);
  JobRecord& finished(double value);
  JobRecord& current(std::string value);
  JobRecord& phase(std::string value);
  JobRecord& message(std::string value);
  JobRecord& warnings(std::vector<std::string> value);
  JobRecord& inventory(std::vector<LocationCount> value);

  // Every member of `changes`, in its order, replaces or joins this record's;
  // the others keep their values and places.
  void merge(const JobRecord& changes);

  // The members of a JSON object, in its order (std::invalid_argument for
  // any other value). Converting back gives the same JSON text.
  static JobRecord from_json(const Json& object);
  Json to_json() const;

 private:
  struct Member {
    std::string name;
    std::optional<Json> stored;  // the value as stored, where no field gives it back as it was
  };
  template <class T>
  JobRecord& set(std::optional<T> JobFields::*field, T value);
  Member& member(const std::string& name);

  JobFields fields_;
  std::vector<Member> members_;  // in the record's order
};

}  // namespace kestrin::catalog
