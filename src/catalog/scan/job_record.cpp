// The scan job record's one conversion to and from its stored JSON, driven by
// the table of its fields.
#include "catalog/scan/job_record.hpp"

#include <array>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kestrin::catalog {
namespace {

// In the order of the enumerations.
constexpr std::array<const char*, 10> STATE_NAMES = {"idle",   "discovering", "running", "pausing", "paused",
                                                     "review", "complete",    "failed",  "cancelled", "interrupted"};
constexpr std::array<const char*, 2> STAGE_NAMES = {"discovery", "analysis"};
// Ties the table's length to the last enumerator: `interrupted` is 9, so ten names are needed. A
// new state goes before it, with its name at the same position, or this line must name the new
// last one.
static_assert(STATE_NAMES.size() == static_cast<std::size_t>(ScanState::interrupted) + 1);
static_assert(STAGE_NAMES.size() == static_cast<std::size_t>(ScanStage::analysis) + 1);

// T does more than type the pointer: it selects the `read_as` specialisation and the `json_of`
// overload that convert the field.
template <class T>
struct Field {
  const char* name;  // the member's name in the stored JSON
  std::optional<T> JobFields::*member;
};

// A tuple, since entries differ in type. A field left out here makes its setter throw in
// `name_of`, and `from_json` would keep its value only as stored JSON. The order of entries
// doesn't affect the order of the written JSON, which follows `members_`.
constexpr std::tuple FIELDS{
    Field<ScanState>{"state", &JobFields::state},
    Field<std::string>{"root", &JobFields::root},
    Field<std::int64_t>{"limit", &JobFields::limit},
    Field<bool>{"full", &JobFields::full},
    Field<ScanStage>{"stage", &JobFields::stage},
    Field<std::vector<std::string>>{"exclusions", &JobFields::exclusions},
    Field<std::vector<std::string>>{"ids", &JobFields::ids},
    Field<std::int64_t>{"index", &JobFields::index},
    Field<std::int64_t>{"cursor", &JobFields::cursor},
    Field<std::int64_t>{"total", &JobFields::total},
    Field<std::int64_t>{"discovered", &JobFields::discovered},
    Field<std::int64_t>{"excluded_folders", &JobFields::excluded_folders},
    Field<std::int64_t>{"done", &JobFields::done},
    Field<std::int64_t>{"errors", &JobFields::errors},
    Field<std::int64_t>{"reused", &JobFields::reused},
    Field<double>{"started", &JobFields::started},
    Field<double>{"finished", &JobFields::finished},
    Field<std::string>{"current", &JobFields::current},
    Field<std::string>{"phase", &JobFields::phase},
    Field<std::string>{"message", &JobFields::message},
    Field<std::vector<std::string>>{"warnings", &JobFields::warnings},
    Field<std::vector<LocationCount>>{"inventory", &JobFields::inventory},
};

// Calls `visit` once per entry, in table order and without stopping early. As the entries have
// different types, `visit` has to be generic, and its body must compile for each of them.
template <class Visit>
void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, FIELDS);
}

template <class T>
const char* name_of(std::optional<T> JobFields::*member) {
  const char* name = nullptr;
  for_each_field([&](const auto& field) {
    // Pointers to members of different types can't be compared, so entries of another T are
    // dropped at compile time. For `&JobFields::done` only the integer entries are compared, and
    // the pointer picks "done" among them.
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(field)>, Field<T>>)
      if (field.member == member) name = field.name;
  });
  if (!name) throw std::logic_error("a field of the scan job record is missing from its table");
  return name;
}

// --- Field values as JSON ---------------------------------------------------

Json json_of(ScanState state) { return STATE_NAMES[static_cast<std::size_t>(state)]; }
Json json_of(ScanStage stage) { return STAGE_NAMES[static_cast<std::size_t>(stage)]; }
// There has to be an overload for each T in the table, as `read_member` and `to_json` pass
// whatever type the field holds.
Json json_of(const std::string& text) { return text; }
Json json_of(std::int64_t number) { return number; }
Json json_of(bool flag) { return flag; }
Json json_of(double number) { return number; }
Json json_of(const std::vector<std::string>& texts) { return texts; }

// The three keys are the ones `read_as` looks up below, so both change together. Starting from an
// array makes an empty list `[]`, not null.
Json json_of(const std::vector<LocationCount>& locations) {
  Json list = Json::array();
  for (const auto& place : locations)
    list.push_back({{"location", place.location}, {"count", place.count}, {"ready", place.ready}});
  return list;
}

// --- Stored values as fields: what each field makes of a value --------------
// As leniently as the workers always read the record: a counter that is no
// integer counts as absent (0), a list keeps only its texts.

template <class T>
std::optional<T> read_as(const Json& value);

// The position of the matching name becomes the enumerator: "paused" is at 4, which is
// `ScanState::paused`. The match is exact; an unknown name gives an absent field, while
// `from_json` keeps the text itself.
template <class Enum, std::size_t N>
std::optional<Enum> named(const Json& value, const std::array<const char*, N>& names) {
  if (!value.is_string()) return std::nullopt;
  for (std::size_t i = 0; i < N; ++i)
    if (value.get_ref<const std::string&>() == names[i]) return static_cast<Enum>(i);
  return std::nullopt;
}

template <>
std::optional<ScanState> read_as(const Json& value) {
  return named<ScanState>(value, STATE_NAMES);
}

template <>
std::optional<ScanStage> read_as(const Json& value) {
  return named<ScanStage>(value, STAGE_NAMES);
}

template <>
std::optional<std::string> read_as(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

template <>
std::optional<std::int64_t> read_as(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<std::int64_t>();
}

template <>
std::optional<bool> read_as(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

// Integers are accepted too: a stored 5 reads as 5.0, and `read_member` then compares texts to
// decide whether the stored form must stay.
template <>
std::optional<double> read_as(const Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

// An empty array gives an empty list, not an absent field.
template <>
std::optional<std::vector<std::string>> read_as(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& element : value)
    if (element.is_string()) texts.push_back(element.get<std::string>());
  return texts;
}

template <>
std::optional<std::vector<LocationCount>> read_as(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<LocationCount> locations;
  for (const auto& element : value) {
    // `value()` throws on anything but an object, so other elements are skipped first. A missing
    // key becomes null, which fits neither a text nor an integer, so an entry lacking any of the
    // three is dropped whole.
    if (!element.is_object()) continue;
    auto location = read_as<std::string>(element.value("location", Json()));
    auto count = read_as<std::int64_t>(element.value("count", Json()));
    auto ready = read_as<std::int64_t>(element.value("ready", Json()));
    if (location && count && ready) locations.push_back({*location, *count, *ready});
  }
  return locations;
}

// Reads `value` into its field; the stored value stays beside it unless the
// field gives back the same text.
template <class T>
void read_member(const Field<T>& field, const Json& value, JobFields& fields, std::optional<Json>& stored) {
  auto& typed = fields.*field.member;
  typed = read_as<T>(value);
  // The caller has already put the value in `stored`; it is cleared only when the field alone can
  // reproduce it. For `["a", 1]` the field holds just "a" and would write `["a"]`, so the stored
  // array stays and both elements survive a round trip.
  if (typed && to_json_text(json_of(*typed)) == to_json_text(value)) stored.reset();
}

}  // namespace

template <class T>
JobRecord& JobRecord::set(std::optional<T> JobFields::*field, T value) {
  fields_.*field = std::move(value);
  // Needed for the new value to count, since `to_json` prefers `stored` to the field. Looking the
  // member up also appends its name on the first write, which fixes its place.
  member(name_of(field)).stored.reset();
  return *this;
}

// The reference points into `members_` and is valid only until the next member is appended. A new
// member starts with nothing stored, so the caller must give it a stored value or set its field
// before `to_json` runs.
JobRecord::Member& JobRecord::member(const std::string& name) {
  for (Member& member : members_)
    if (member.name == name) return member;
  return members_.emplace_back(Member{name, std::nullopt});
}

// The setters take plain values, not optionals: they can overwrite a member but not take it out of
// the record.
JobRecord& JobRecord::state(ScanState value) { return set(&JobFields::state, value); }
JobRecord& JobRecord::root(std::string value) { return set(&JobFields::root, std::move(value)); }
JobRecord& JobRecord::limit(std::int64_t value) { return set(&JobFields::limit, value); }
JobRecord& JobRecord::full(bool value) { return set(&JobFields::full, value); }
JobRecord& JobRecord::stage(ScanStage value) { return set(&JobFields::stage, value); }
JobRecord& JobRecord::exclusions(std::vector<std::string> value) {
  return set(&JobFields::exclusions, std::move(value));
}
JobRecord& JobRecord::ids(std::vector<std::string> value) { return set(&JobFields::ids, std::move(value)); }
JobRecord& JobRecord::index(std::int64_t value) { return set(&JobFields::index, value); }
JobRecord& JobRecord::cursor(std::int64_t value) { return set(&JobFields::cursor, value); }
JobRecord& JobRecord::total(std::int64_t value) { return set(&JobFields::total, value); }
JobRecord& JobRecord::discovered(std::int64_t value) { return set(&JobFields::discovered, value); }
JobRecord& JobRecord::excluded_folders(std::int64_t value) { return set(&JobFields::excluded_folders, value); }
JobRecord& JobRecord::done(std::int64_t value) { return set(&JobFields::done, value); }
JobRecord& JobRecord::errors(std::int64_t value) { return set(&JobFields::errors, value); }
JobRecord& JobRecord::reused(std::int64_t value) { return set(&JobFields::reused, value); }
JobRecord& JobRecord::started(double value) { return set(&JobFields::started, value); }
JobRecord& JobRecord::finished(double value) { return set(&JobFields::finished, value); }
JobRecord& JobRecord::current(std::string value) { return set(&JobFields::current, std::move(value)); }
JobRecord& JobRecord::phase(std::string value) { return set(&JobFields::phase, std::move(value)); }
JobRecord& JobRecord::message(std::string value) { return set(&JobFields::message, std::move(value)); }
JobRecord& JobRecord::warnings(std::vector<std::string> value) { return set(&JobFields::warnings, std::move(value)); }
JobRecord& JobRecord::inventory(std::vector<LocationCount> value) {
  return set(&JobFields::inventory, std::move(value));
}

void JobRecord::merge(const JobRecord& changes) {
  for (const Member& change : changes.members_) {
    // Copied even when empty: a change made through a setter has nothing stored, and an older
    // stored form left here would hide it in `to_json`.
    member(change.name).stored = change.stored;
    for_each_field([&](const auto& field) {
      // An absent field is copied as well. If `done` was 3 and the change holds a stored text for
      // it, the field becomes absent and the text is what gets written, so field and stored form
      // stay in step.
      if (change.name == field.name) fields_.*field.member = changes.fields_.*field.member;
    });
  }
}

JobRecord JobRecord::from_json(const Json& object) {
  if (!object.is_object()) throw std::invalid_argument("a scan job record must be a JSON object");
  JobRecord record;
  for (const auto& [name, value] : object.items()) {
    Member& member = record.member(name);
    // Set before the table is searched, because `read_member` may only clear it. A name without an
    // entry in the table keeps its stored value, which is how unread members are preserved.
    member.stored = value;
    for_each_field([&](const auto& field) {
      if (name == field.name) read_member(field, value, record.fields_, member.stored);
    });
  }
  return record;
}

Json JobRecord::to_json() const {
  Json object = Json::object();
  for (const Member& member : members_) {
    // The stored form goes first, as it exists only where the field is absent or would write
    // something else.
    if (member.stored) {
      object[member.name] = *member.stored;
      continue;
    }
    for_each_field([&](const auto& field) {
      // `value()` relies on a rule kept by `set`, `read_member` and `merge`: a member with nothing
      // stored has its field set. Breaking it would throw `std::bad_optional_access` here.
      if (member.name == field.name) object[member.name] = json_of((fields_.*field.member).value());
    });
  }
  return object;
}

}  // namespace kestrin::catalog
