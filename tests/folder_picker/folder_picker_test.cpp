// Choosing a folder: what `initial` may be, the starting folder it names, and
// the one-dialog-at-a-time rule, with a dialog the test controls.
#include "folder_picker/folder_picker.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/errors.hpp"
#include "media/path_text.hpp"
#include "support/lib/failure_text.hpp"

namespace kestrin::folder_picker {
namespace {
using testing_support::failure_text;

const char* const LOCK_MESSAGE = "A folder picker is already open. Select a folder or cancel that window first.";

TEST(ChooseFolder, InitialMustBeShortTextWithoutNul) {
  auto answers = [](const std::string&) { return std::optional<std::string>("/chosen"); };
  // 32767 letters of two bytes each make 65534 bytes. The text is accepted, so the limit of 32767
  // cannot be a count of bytes.
  std::string e_acute_32767;
  for (int i = 0; i < 32767; ++i) e_acute_32767 += "\u00e9";
  for (const Json& good : {Json(""), Json("/footage"), Json(std::string(32767, 'x')), Json(e_acute_32767)})
    EXPECT_EQ(choose_folder(good, answers), "/chosen") << good.dump().substr(0, 40);
  // The last text is 32766 letters and two spaces, 32768 in all: the length is checked before the
  // spaces are trimmed. The text with a NUL needs its explicit length of 4, or it would end after
  // "/a".
  for (const Json& bad : {Json(nullptr), Json(12), Json(true), Json::array({"/x"}), Json::object(),
                          Json(std::string("/a\0b", 4)), Json(std::string(32768, 'x')),
                          Json(std::string(32766, 'x') + "  ")})
    EXPECT_EQ(failure_text<InvalidInput>([&] { choose_folder(bad, answers); }), "Invalid starting folder")
        << bad.dump().substr(0, 40);
}

TEST(ChooseFolder, TheDialogGetsTheTrimmedAbsoluteStartingFolderOrNone) {
  std::string seen;
  // Returns an empty optional as a cancelled dialog does, and choose_folder hands that on to its
  // caller.
  auto record = [&](const std::string& starting) {
    seen = starting;
    return std::optional<std::string>();
  };
  // choose_folder applies the rules of the system it runs on, so the sample path has to be
  // absolute there.
  const std::string absolute = media::native_path_style() == media::PathStyle::windows ? "D:\\Footage" : "/mnt/footage";
  EXPECT_EQ(choose_folder("  " + absolute + " \t", record), std::nullopt);
  EXPECT_EQ(seen, absolute);
  // A relative path is not an error: the dialog is still shown, with an empty starting folder.
  choose_folder("footage", record);
  EXPECT_EQ(seen, "");
}

TEST(StartingFolder, WindowsAndPosixRules) {
  struct Case {
    const char* initial;
    bool windows;
    const char* starting;
  };
  // Under the Windows rules a path needs a drive, a colon and a slash, or two leading slashes.
  // "C:Footage" and "\Footage" depend on the current folder or drive and give "". Slashes are kept
  // as written, and the character before the colon need not be an ASCII letter.
  const Case cases[] = {
      {"C:\\Footage", true, "C:\\Footage"},     {"C:/Footage", true, "C:/Footage"},
      {"  C:\\Footage  ", true, "C:\\Footage"}, {"\\\\nas\\share", true, "\\\\nas\\share"},
      {"//nas/share", true, "//nas/share"},     {"Footage", true, ""},
      {"\\Footage", true, ""},                  {"C:Footage", true, ""},
      {"\u00e9:\\x", true, "\u00e9:\\x"},        {"/footage", true, ""},
      {"/footage", false, "/footage"},          {" /footage ", false, "/footage"},
      {"footage", false, ""},                   {"C:\\Footage", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(starting_folder_of(c.initial, c.windows), c.starting) << c.initial;
}

// A dialog that stays open until the test closes it.
class HeldDialog {
 public:
  // Runs on the thread that asked for the folder and blocks it until close is called. Waiting
  // releases the mutex, which lets wait_until_open and close get in.
  std::optional<std::string> show(const std::string&) {
    std::unique_lock guard(mutex_);
    open_ = true;
    changed_.notify_all();
    // The condition guards against spurious wake-ups, and it lets the call return at once if close
    // came first.
    changed_.wait(guard, [&] { return closed_; });
    if (fail_) throw ServiceFailure("the dialog broke");
    return "/held";
  }
  void wait_until_open() {
    std::unique_lock guard(mutex_);
    // open_ is never reset, so a dialog that opened before this call is noticed too.
    changed_.wait(guard, [&] { return open_; });
  }
  void close(bool fail = false) {
    std::lock_guard guard(mutex_);
    closed_ = true;
    // Set under the same lock as closed_, so that show cannot wake up and miss the failure.
    fail_ = fail;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;    // guarded by mutex_
  bool closed_ = false;  // guarded by mutex_
  bool fail_ = false;    // guarded by mutex_
};

TEST(ChooseFolder, OneDialogAtATimeAndTheSecondRequestFailsAtOnce) {
  // Both ways out of a dialog, an answer and an exception, have to make room for the next request.
  for (bool first_fails : {false, true}) {
    HeldDialog dialog;
    std::optional<std::string> first_result;
    std::string first_failure;
    std::thread first([&] {
      // An exception that left the thread's function would end the whole test program, so it is
      // caught here and its text is checked after the join.
      try {
        first_result = choose_folder("", [&](const std::string& s) { return dialog.show(s); });
      } catch (const ServiceFailure& failure) {
        first_failure = failure.what();
      }
    });
    // Without this wait the second request could arrive before the first dialog is open, and it
    // would be shown instead of refused.
    dialog.wait_until_open();
    bool second_shown = false;
    EXPECT_EQ(failure_text<InvalidInput>([&] {
                choose_folder("", [&](const std::string&) {
                  second_shown = true;
                  return std::optional<std::string>();
                });
              }),
              LOCK_MESSAGE);
    // The refusal comes before the second dialog function is called, not after it has answered.
    EXPECT_FALSE(second_shown);
    // Has to come before the join, since the first thread stays inside show until the dialog is
    // closed. After the join its results can be read without a lock.
    dialog.close(first_fails);
    first.join();
    EXPECT_EQ(first_result, first_fails ? std::nullopt : std::optional<std::string>("/held"));
    EXPECT_EQ(first_failure, first_fails ? "the dialog broke" : "");
    // Closed, or failed: the next request may open one again.
    EXPECT_EQ(choose_folder("", [](const std::string&) { return std::optional<std::string>("/next"); }), "/next");
  }
}

}  // namespace
}  // namespace kestrin::folder_picker
