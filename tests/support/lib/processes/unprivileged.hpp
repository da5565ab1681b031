#pragma once
// Tests of denied access need permissions that are enforced, which they are
// not for root.
#include <functional>
#include <string>

namespace kestrin::testing_support {

// Runs `work` where file permissions are enforced and returns what it
// returns: directly for an ordinary user; for root, on the calling thread
// with that thread's file access done as the user and group "nobody" (other
// threads, such as a catalogue's background work, keep theirs). What `work`
// throws comes through; a thread that cannot give up root or cannot reach
// `folder_it_needs` throws std::runtime_error, so the test fails rather than
// passing unexamined.
std::string run_unprivileged(const std::string& folder_it_needs, const std::function<std::string()>& work);

}  // namespace kestrin::testing_support
