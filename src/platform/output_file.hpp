#pragma once
// A file written from its first byte, with the system's own text on failure
// (a full disk says so), for downloads and unpacked archive members.
#include <memory>
#include <string_view>

namespace kestrin::platform {

class OutputFile {
 public:
  // Closes without reporting; call close() to learn whether the data arrived.
  virtual ~OutputFile() = default;
  // Fails with IoFailure "Could not write <path>: <the system's reason>".
  virtual void write(std::string_view bytes) = 0;
  // Fails like write; afterwards nothing more may be written.
  virtual void close() = 0;
};

// Creates the file (path text), or empties it when it exists. An executable
// file gets execute permission where the system has one. Fails with
// FileMissing when its folder does not exist and IoFailure otherwise, both
// naming the path.
std::unique_ptr<OutputFile> create_output_file(std::string_view path_text, bool executable = false);

}  // namespace kestrin::platform
