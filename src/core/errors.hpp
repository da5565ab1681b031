#pragma once
// The four kinds of failure the program reports to its user. Each carries one
// English sentence meant for the user; the HTTP layer maps the kind to a status.
// Anything that is not one of these (database failures, programming errors)
// passes through unchanged.
#include <stdexcept>
#include <string>

namespace kestrin {

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

// A bad argument or a request that does not fit the current state.
class InvalidInput : public Failure {
 public:
  using Failure::Failure;
};

// No such clip.
class NotFound : public Failure {
 public:
  using Failure::Failure;
};

// File-system or network input/output, downloads included.
class IoFailure : public Failure {
 public:
  using Failure::Failure;
};

// The file or folder does not exist.
class FileMissing : public IoFailure {
 public:
  using IoFailure::IoFailure;
};

// The model server, FFmpeg, the folder dialog, a checksum or an archive failed.
class ServiceFailure : public Failure {
 public:
  using Failure::Failure;
};

// Name of the most specific kind, for error traces.
const char* failure_kind(const std::exception& error);

}  // namespace kestrin
