#pragma once
// Answers that go wrong in size or pace rather than in content, made for the
// operation a request asked for.
#include <chrono>
#include <string>

#include "stand_in.hpp"

namespace kestrin::stand_in {

// The same answer, its body sent one byte at a time with `delay` before each.
Reply trickled(Reply reply, std::chrono::milliseconds delay);

// A valid answer of the operation at `path` that is `bytes` long (an
// embedding, a description or a model list of that size), sent as fast as
// the client reads.
Reply huge_reply(const std::string& path, long long bytes);

// An answer that begins like one of the operation at `path` and never ends.
Reply endless_reply(const std::string& path);

}  // namespace kestrin::stand_in
