/*
 * Reads the port setting: a missing one gives the default, and anything but an optional sign with
 * one to nine digits throws.
 */
#include "app/app_constants.hpp"

#include <stdexcept>

#include "core/text.hpp"

namespace kestrin::app {

int port_from_setting(const std::optional<std::string>& setting) {
  if (!setting) return DEFAULT_PORT;
  std::string text = trim(*setting);
  size_t sign = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Nine digits at most keep std::stoi within int; a lone sign or empty text fails here.
  bool digits = text.size() > sign && text.size() - sign <= 9;
  for (size_t i = sign; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') digits = false;
  if (!digits) throw std::invalid_argument("KESTRIN_PORT must be a whole number, not '" + *setting + "'.");
  return std::stoi(text);
}

}  // namespace kestrin::app
