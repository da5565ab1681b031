#pragma once
// Texts as the exported formats must carry them.
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::catalog {

// Text for XML content and attribute values: valid UTF-8, the five special
// characters as entities, and the characters XML 1.0 cannot hold at all
// (controls other than tab and line breaks, U+FFFE, U+FFFF) left out. Tabs
// and line breaks become character references so that attribute values keep
// them.
std::string xml_text(std::string_view text);

// Every byte outside the unreserved characters of a URL (letters, digits,
// "-", ".", "_", "~") and outside `keep` as %XX.
std::string percent_encoded(std::string_view text, std::string_view keep = "");

// A file URL for a path text: "C:\Footage\a b.mov" is
// "file:///C:/Footage/a%20b.mov", "\\nas\share\x.mov" is
// "file://nas/share/x.mov", "/footage/x.mov" is "file:///footage/x.mov".
std::string file_url(std::string_view path);

// A path text with forward slashes where it is a Windows one ("C:/Footage/x.mov",
// "//nas/share/x.mov"), which the players of MLT files read on every system.
std::string forward_slashed(std::string_view path);

// One line of valid UTF-8 for the tab-delimited and line-based formats: tabs,
// line breaks and other control characters become single spaces, runs of
// them one space, and the ends are trimmed.
std::string single_line(std::string_view text);

// Only the printable ASCII characters of single_line(text), as formats from
// before Unicode need them; every other character becomes "?".
std::string ascii_line(std::string_view text);

// The keywords in their order, joined by ", ", empty ones left out.
std::string keyword_text(const std::vector<std::string>& keywords);

// A number with at most `places` decimals and no trailing zeros: "12.5",
// "29.97", "25".
std::string trimmed_decimal(double value, int places);

}  // namespace kestrin::catalog
