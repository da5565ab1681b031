#pragma once
// A failure of the database itself (busy time-out exceeded, disk full, damaged
// file). Deliberately not one of the user-facing failure kinds: the HTTP layer
// leaves such a request unanswered instead of reporting it as the user's fault.
#include <stdexcept>
#include <string>

namespace kestrin::catalog {

class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}

  // SQLite's extended result code (SQLITE_BUSY, SQLITE_NOTADB, ...).
  int code() const { return code_; }

 private:
  int code_;
};

}  // namespace kestrin::catalog
