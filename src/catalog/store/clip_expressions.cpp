#include "catalog/store/clip_expressions.hpp"

namespace kestrin::catalog::clip_sql {
namespace {

std::string metadata_member(const char* member) {
  return std::string("json_extract(metadata, '$.") + member + "')";
}

// `value` of a row whose metadata is valid JSON; NULL otherwise. Inside it the
// members can be read without a check of their own.
std::string from_valid_metadata(const std::string& value) {
  return "(CASE WHEN json_valid(metadata) THEN " + value + " END)";
}

// `value` of a picture whose width and height are both positive.
std::string of_known_picture(const std::string& value) {
  const std::string width = metadata_member("width");
  const std::string height = metadata_member("height");
  return from_valid_metadata("CASE WHEN " + width + " > 0 AND " + height + " > 0 THEN " + value + " END");
}

// A CASE condition stops at its first false term, so the member is read only
// from valid JSON.
std::string member_if_present(const char* column, const char* member) {
  return std::string("WHEN json_valid(") + column + ") AND json_type(" + column + ", '$." + member +
         "') IS NOT NULL THEN json_extract(" + column + ", '$." + member + "')";
}

// The file name up to its last dot, the dot included: trimming from the end
// every character that is not a dot. Empty without a dot.
const std::string STEM_AND_DOT = "rtrim(filename, replace(filename, '.', ''))";

}  // namespace

const std::string& duration() {
  static const std::string text = from_valid_metadata(metadata_member("duration"));
  return text;
}

const std::string& picture_area() {
  static const std::string text = from_valid_metadata(metadata_member("width") + " * " + metadata_member("height"));
  return text;
}

const std::string& codec() {
  static const std::string text = from_valid_metadata(metadata_member("codec"));
  return text;
}

const std::string& orientation() {
  static const std::string text = of_known_picture("CASE WHEN " + metadata_member("width") + " > " +
                                                   metadata_member("height") + " THEN 'landscape' WHEN " +
                                                   metadata_member("width") + " < " + metadata_member("height") +
                                                   " THEN 'portrait' ELSE 'square' END");
  return text;
}

const std::string& picture_class() {
  static const std::string long_side = "max(" + metadata_member("width") + ", " + metadata_member("height") + ")";
  static const std::string text = of_known_picture("CASE WHEN " + long_side + " >= 3840 THEN 'uhd' WHEN " +
                                                   long_side + " >= 1280 THEN 'hd' ELSE 'sd' END");
  return text;
}

const std::string& title() {
  // A title the user gave replaces the model's even when it is empty, as the
  // merged details do; an empty or null result falls back to the file name,
  // whose extension starts at a last dot that is not its first character.
  static const std::string merged = "CASE " + member_if_present("overrides", "title") +
                                    " WHEN json_valid(ai) THEN json_extract(ai, '$.title') END";
  static const std::string stem = "CASE WHEN length(" + STEM_AND_DOT + ") > 1 THEN substr(filename, 1, length(" +
                                  STEM_AND_DOT + ") - 1) ELSE filename END";
  static const std::string text = "(COALESCE(NULLIF(" + merged + ", ''), " + stem + "))";
  return text;
}

}  // namespace kestrin::catalog::clip_sql
