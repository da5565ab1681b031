#include "app/http/connection_limits.hpp"

#include <algorithm>

namespace kestrin::app::http {
namespace {

constexpr std::size_t OWN_FILES = 64;          // kept for everything but connections
constexpr std::size_t FILES_PER_EXCHANGE = 4;  // its database connection's files, a served file
constexpr std::size_t MOST_CONNECTIONS = 1024;
constexpr std::size_t MOST_EXCHANGES = 256;
constexpr std::size_t FEWEST_EXCHANGES = 4;

}  // namespace

ConnectionLimits ConnectionLimits::for_open_files(std::size_t open_files) {
  ConnectionLimits limits;
  std::size_t budget = open_files > OWN_FILES + 2 * FEWEST_EXCHANGES * (FILES_PER_EXCHANGE + 1)
                           ? open_files - OWN_FILES
                           : 2 * FEWEST_EXCHANGES * (FILES_PER_EXCHANGE + 1);
  // Half the budget for sockets, half for what exchanges open besides theirs.
  limits.connections = std::min(MOST_CONNECTIONS, budget / 2);
  limits.exchanges = std::clamp(budget / 2 / FILES_PER_EXCHANGE, FEWEST_EXCHANGES, MOST_EXCHANGES);
  limits.exchanges = std::min(limits.exchanges, limits.connections);
  return limits;
}

}  // namespace kestrin::app::http
