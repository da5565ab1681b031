// Fills a catalogue with many clip rows written straight to the database, for
// the browser tests of a large library (a state the real service reaches only
// after days of analysis):
//
//   catalogue_filler <data folder> <rows> [--looks N]
//
// The schema comes from the program's own Catalogue; the rows, in one
// transaction, are mostly analysed clips with metadata of several codecs,
// orientations, picture sizes and lengths, and every fortieth clip pending
// or failed. Clips share N fingerprints (6 by default), so that a test lays
// real frames into N clip cache folders instead of one per clip. The row of
// clip n has the id of n in 20 hex digits; its location, title and metadata
// follow from n alone (see the tables below), so a test can tell what any
// clip is without asking.
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalogue.hpp"

namespace {

struct Picture {
  int width, height;
};

constexpr std::array LOCATIONS = {"Aerials", "City at night", "Coast", "Deserts", "Forest", "Harbour",
                                  "Ice", "Markets", "Mountains", "Rivers", "Studio", "Weather"};
constexpr std::array SUBJECTS = {"Harbour at dusk with fishing boats", "Waves breaking on dark rocks",
                                 "Fog rolling through pine forest",    "Container cranes over the port",
                                 "Snow ridge under a low sun",         "Traffic trails on a wet avenue",
                                 "Drone pass over salt marshes",       "Lighthouse beam in light rain"};
constexpr std::array CODECS = {"h264", "h264", "hevc", "prores", "h264", "dnxhd"};
constexpr std::array PICTURES = {Picture{1920, 1080}, Picture{3840, 2160}, Picture{1280, 720},
                                 Picture{1080, 1920}, Picture{1080, 1080}, Picture{720, 576}};

std::string hex(long value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lx", digits, value);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--looks") == 0)) {
    std::fprintf(stderr, "usage: catalogue_filler <data folder> <rows> [--looks N]\n");
    return 2;
  }
  const long rows = std::stol(argv[2]);
  const long looks = argc == 5 ? std::stol(argv[4]) : 6;
  { kestrin::catalog::Catalogue schema(argv[1]); }
  sqlite3* db = nullptr;
  if (sqlite3_open((std::string(argv[1]) + "/catalogue.sqlite3").c_str(), &db) != SQLITE_OK) return 1;
  // Room for every index in memory while they grow: the rows come in an order
  // none of them has.
  sqlite3_exec(db, "PRAGMA cache_size = -400000", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, "
                     "fingerprint, status, metadata, frame_times, ai, favourite, error, seconds, updated) "
                     "VALUES (?, ?, '/srv/footage', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &insert, nullptr);
  const long per_location = (rows + static_cast<long>(LOCATIONS.size()) - 1) / static_cast<long>(LOCATIONS.size());
  for (long n = 0; n < rows; ++n) {
    // In location order, so that the catalogue order is the order of n.
    const std::string location = LOCATIONS[static_cast<std::size_t>(n / per_location)];
    const std::string subject = SUBJECTS[static_cast<std::size_t>(n) % SUBJECTS.size()];
    const std::string filename = "clip " + std::to_string(100000000 + n).substr(1) + ".mov";
    const std::string relative = location + "/" + filename;
    const char* status = n % 40 == 7 ? "pending" : n % 40 == 23 ? "error" : "ready";
    const bool probed = std::strcmp(status, "pending") != 0;
    const Picture picture = PICTURES[static_cast<std::size_t>(n / 3) % PICTURES.size()];
    // Written as the catalogue writes JSON, without a JSON library: this
    // runs a hundred thousand times in a sanitized build.
    char metadata[200];
    std::snprintf(metadata, sizeof metadata,
                  "{\"duration\": %ld.5, \"width\": %d, \"height\": %d, \"fps\": 25, \"codec\": \"%s\", "
                  "\"stream\": 0}",
                  2 + (n * 37) % 300, picture.width, picture.height,
                  CODECS[static_cast<std::size_t>(n / 2) % CODECS.size()]);
    const std::string ai = "{\"title\": \"" + subject + " " + std::to_string(n) + "\", \"description\": \"" +
                           subject + ", seen in steady light.\", \"keywords\": [\"footage\", \"" + location +
                           "\"], \"shot_type\": \"" + (n % 3 == 0 ? "aerial" : "ground") + "\"}";
    const std::string texts[] = {
        hex(n, 20),
        "/srv/footage/" + relative,
        relative,
        filename,
        location,
        hex(n % looks, 24),
        status,
        probed ? metadata : "",
        std::strcmp(status, "ready") == 0 ? ai : "",
    };
    sqlite3_bind_text(insert, 1, texts[0].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, texts[1].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, texts[2].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, texts[3].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, texts[4].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 6, 40'000'000 + (n * 7919) % 900'000'000);
    sqlite3_bind_int64(insert, 7, 1'700'000'000'000'000'000 + (n * 104729) % 1'000'000 * 1'000'000'000LL);
    sqlite3_bind_text(insert, 8, texts[5].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 9, status, -1, SQLITE_STATIC);
    if (probed)
      sqlite3_bind_text(insert, 10, texts[7].c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(insert, 10);
    if (std::strcmp(status, "ready") == 0)
      sqlite3_bind_text(insert, 11, "[0.4, 2.2, 4.0, 5.8, 7.6]", -1, SQLITE_STATIC);
    else
      sqlite3_bind_null(insert, 11);
    if (texts[8].empty())
      sqlite3_bind_null(insert, 12);
    else
      sqlite3_bind_text(insert, 12, texts[8].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 13, n % 97 == 0);
    if (std::strcmp(status, "error") == 0)
      sqlite3_bind_text(insert, 14, "ffprobe: moov atom not found", -1, SQLITE_STATIC);
    else
      sqlite3_bind_null(insert, 14);
    sqlite3_bind_double(insert, 15, 4.2);
    sqlite3_bind_double(insert, 16, 1'760'000'000.0);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "commit failed: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  sqlite3_close(db);
  return 0;
}
