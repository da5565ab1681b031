/*
 * Asks the model server to download a model and turns its stream of JSON lines into progress
 * lines. pull() posts the request and feeds each line of the answer to one PullProgress, which
 * prints it, skips it or throws. A throw stops the stream and is raised again once the client has
 * returned; the status is checked last.
 */
#include "provisioning/model_pull.hpp"

#include <exception>
#include <optional>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/json_member.hpp"
#include "core/text.hpp"
#include "net/http_reading.hpp"

namespace kestrin::provisioning {
namespace {

constexpr size_t SHOWN_BODY_LENGTH = 400;

// 100 x completed / total, cut to a whole number; exact for whole numbers.
long long percentage_of(const Json& completed, const Json& total) {
  // Whole numbers stay clear of floating-point rounding: 1 of 3 gives 100 / 3 = 33. The total must
  // not be 0, which on_line checks first.
  if (completed.is_number_integer() && total.is_number_integer())
    return 100 * completed.get<long long>() / total.get<long long>();
  return static_cast<long long>(100.0 * completed.get<double>() / total.get<double>());
}

// Rounds down on both sides of zero, where plain division would round towards it: 57 gives 5, -5
// gives -1 and -11 gives -2. So -5 and 5 do not share a tenth.
long long tenth_of(long long percentage) { return percentage >= 0 ? percentage / 10 : -((-percentage + 9) / 10); }

std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : to_json_text(value); }

class PullProgress {
 public:
  PullProgress(std::string_view model, const LineWriter& print) : model_(model), print_(print) {}

  // An event with a total prints only when its tenth differs from the last one printed: 41, 47, 50
  // print 41% and 50%. A fall, as when another part starts at 0, prints too. Other events print
  // their status each time.
  void on_line(std::string_view line) {
    if (is_blank(line)) return;
    Json event;
    try {
      event = parse_json(line);
    } catch (const InvalidInput&) {
      // Does not return, so `event` is never used unparsed.
      not_an_event(line);
    }
    if (!event.is_object()) not_an_event(line);
    if (const Json* error = json_member(event, "error")) throw ServiceFailure(text_of(*error));
    const Json* total = json_member(event, "total", JsonType::number);
    // A total of 0 would be divided by; such an event is shown by its status instead.
    if (total && *total != 0) {
      const Json* given = json_member(event, "completed", JsonType::number);
      // A missing count means nothing has arrived yet and shows as 0%.
      Json completed = given ? *given : Json(0);
      long long percentage = percentage_of(completed, *total);
      long long tenth = tenth_of(percentage);
      if (last_tenth_ != tenth) {
        print_(model_ + ": " + std::to_string(percentage) + "%");
        last_tenth_ = tenth;
      }
      return;
    }
    const Json* status = json_member(event, "status");
    print_(model_ + ": " + (status ? text_of(*status) : std::string()));
  }

 private:
  [[noreturn]] void not_an_event(std::string_view line) const {
    throw ServiceFailure("The model server sent an answer that is not JSON while downloading " + model_ + ": " +
                         first_code_points(to_valid_utf8(line), SHOWN_BODY_LENGTH));
  }

  const std::string model_;
  // Refers to the caller's writer, which must outlive this object; in pull() it belongs to the
  // options.
  const LineWriter& print_;
  std::optional<long long> last_tenth_;  // none printed yet
};

}  // namespace

void pull(std::string_view model, const PullOptions& options) {
  net::Request request;
  request.url = local_ai::model_server_url(options.address) + "/api/pull";
  request.body = to_json_text(Json{{"model", model}});
  request.headers = {{"Content-Type", "application/json"}};
  request.timeout = options.timeout;
  // A pull may rightly take hours: no limit on the whole exchange, but quit
  // must not wait on it.
  request.abandon_when = options.abandon_when;

  // One object for the whole answer, since the last printed tenth must carry over from line to
  // line.
  PullProgress progress(model, options.print);
  std::exception_ptr failure;
  // Failures are carried out of the client's callback rather than unwound
  // through the transport.
  net::Response response = net::fetch_lines(request, [&](std::string_view line) {
    try {
      progress.on_line(line);
      return true;
    } catch (...) {
      failure = std::current_exception();
      return false;
    }
  });
  // Before the status check, so that an error the server reported in a line is raised with its own
  // text.
  if (failure) std::rethrow_exception(failure);
  if (!net::is_success_status(response.status))
    throw ServiceFailure("The model server returned " + std::to_string(response.status) + " for the download of " +
                         std::string(model) + ": " +
                         first_code_points(to_valid_utf8(response.body), SHOWN_BODY_LENGTH));
}

}  // namespace kestrin::provisioning
