/*
 * Formats the current UTC time as an HTTP date.
 */
#include "app/http/http_date.hpp"

#include <cstdio>
#include <ctime>

#include "platform/conventions.hpp"

namespace kestrin::app::http {

std::string http_date_now() {
  // English names are spelled out because `strftime` would follow the locale. `tm_wday` counts
  // from Sunday as 0 and `tm_mon` from January as 0, so both index directly.
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm utc = platform::utc_calendar_time(now);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buffer;
}

}  // namespace kestrin::app::http
