#pragma once
// Tests of denied access need permissions that are enforced, which they are
// not for root.
#include <functional>
#include <string>

namespace kestrin::testing_support {

// Runs `work` where file permissions are enforced and returns what it
// returns: directly for an ordinary user; for root, in a child process that
// has given up root (to the user and group "nobody") first. A failure escaping
// `work` comes back as a std::runtime_error with its message, and so does a
// child that cannot give up root or cannot reach `folder_it_needs`; the test
// then fails rather than passing unexamined.
std::string run_unprivileged(const std::string& folder_it_needs, const std::function<std::string()>& work);

}  // namespace kestrin::testing_support
