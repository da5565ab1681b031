// Fills a workspace's catalogue with generated clip rows for the benchmarks:
// `fill_catalogue <data folder> <rows> [--search]`. The schema comes from the
// program's own Catalogue, the rows straight from SQL in one transaction.
// With --search every clip is analysed: a description of realistic length
// (title, one to three sentences, 8 to 16 keywords) and a 768-component unit
// embedding near one of 60 topics, as a text model's vectors cluster, so that
// queries near a topic score a few per cent of the clips around the
// threshold.
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "catalog/catalogue.hpp"
#include "core/hash.hpp"
#include "search_corpus.hpp"

namespace {

std::string array_text(const std::vector<double>& vector) {
  std::string text = "[";
  char number[32];
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (i) text += ", ";
    text.append(number, std::to_chars(number, number + sizeof number, vector[i]).ptr);
  }
  return text + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--search") != 0)) {
    std::fprintf(stderr, "usage: fill_catalogue <data folder> <rows> [--search]\n");
    return 2;
  }
  const bool analysed = argc == 4;
  { kestrin::catalog::Catalogue schema(argv[1]); }
  const long rows = std::stol(argv[2]);
  sqlite3* db = nullptr;
  if (sqlite3_open((std::string(argv[1]) + "/catalogue.sqlite3").c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO clips (id, path, root, relative_path, filename, location, size, modified_ns, "
                     "fingerprint, status, favourite, seconds, updated, ai, embedding) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     -1, &insert, nullptr);
  const char* statuses[] = {"pending", "sampled", "ready", "error"};
  kestrin::bench::SearchCorpus corpus;
  std::mt19937_64 random(1);
  for (long i = 0; i < rows; ++i) {
    std::string location = "Location " + std::to_string(i % 40);
    std::string filename = "clip_" + std::to_string(i) + ".mov";
    std::string relative = location + "/" + filename;
    std::string path = "/mnt/nas/footage/" + relative;
    std::string digest = kestrin::sha256_hex(path);
    sqlite3_bind_text(insert, 1, digest.substr(0, 20).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, path.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, "/mnt/nas/footage", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 4, relative.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, filename.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 6, location.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 7, 50'000'000 + i);
    sqlite3_bind_int64(insert, 8, 1'700'000'000'000'000'000 + i);
    sqlite3_bind_text(insert, 9, digest.substr(20, 24).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 10, analysed ? "ready" : statuses[i % 4], -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 11, i % 10 == 0);
    sqlite3_bind_double(insert, 12, 12.5);
    sqlite3_bind_double(insert, 13, 1'700'000'000.0 + static_cast<double>(i));
    std::string ai, embedding;
    if (analysed) {
      std::size_t topic = static_cast<std::size_t>(i) % kestrin::bench::SearchCorpus::TOPICS;
      ai = kestrin::to_json_text(corpus.description(topic, random));
      embedding = array_text(corpus.clip_vector(topic, random));
      sqlite3_bind_text(insert, 14, ai.c_str(), static_cast<int>(ai.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 15, embedding.c_str(), static_cast<int>(embedding.size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(insert, 14);
      sqlite3_bind_null(insert, 15);
    }
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "insert failed: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return 0;
}
