// The scan root as typed, in path-text form, in both path styles.
#include <gtest/gtest.h>

#include "catalog/scan/scan_root.hpp"

namespace kestrin::catalog {
namespace {

using media::PathStyle;

// The style is given for each case, so Windows and POSIX rules are both tested on whichever system
// runs the tests.
struct RootCase {
  const char* typed;
  PathStyle style;
  const char* home;    // nullptr: no home folder known
  const char* result;  // nullptr: refused
};

void PrintTo(const RootCase& c, std::ostream* out) { *out << c.typed; }

class ScanRootTest : public ::testing::TestWithParam<RootCase> {};

TEST_P(ScanRootTest, GivesThePathTextOrRefuses) {
  const RootCase& c = GetParam();
  auto home = c.home ? std::optional<std::string>(c.home) : std::nullopt;
  auto root = scan_root_text(c.typed, home, c.style);
  if (c.result) {
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(*root, c.result);
  } else {
    // GoogleTest evaluates the streamed part only when the check fails, so *root is read only if
    // it holds a value.
    EXPECT_FALSE(root.has_value()) << *root;
  }
}

constexpr PathStyle WIN = PathStyle::windows;
constexpr PathStyle POSIX = PathStyle::posix;

// Repeated separators, single dots and a trailing separator go, except that of a bare root, but ..
// stays: D:\Footage\..\Coast comes back unchanged. A Windows root needs a drive with a separator,
// or a share, so \Footage and D:Footage are refused. A lone ~ stands for the home folder; ~bob
// names its neighbour, so with home /home/ann it gives /home/bob. Under POSIX a backslash is an
// ordinary character.
INSTANTIATE_TEST_SUITE_P(
    Roots, ScanRootTest,
    ::testing::Values(RootCase{"D:/Footage//Coast/", WIN, nullptr, "D:\\Footage\\Coast"},
                      RootCase{"\\\\nas\\share\\.\\Footage", WIN, nullptr, "\\\\nas\\share\\Footage"},
                      RootCase{"D:\\Footage\\..\\Coast", WIN, nullptr, "D:\\Footage\\..\\Coast"},
                      RootCase{"D:\\", WIN, nullptr, "D:\\"},
                      RootCase{"Footage", WIN, nullptr, nullptr},
                      RootCase{"\\Footage", WIN, nullptr, nullptr},
                      RootCase{"D:Footage", WIN, nullptr, nullptr},
                      RootCase{"~\\Videos", WIN, "C:\\Users\\ann", "C:\\Users\\ann\\Videos"},
                      RootCase{"~bob/Videos", WIN, "C:\\Users\\ann", "C:\\Users\\bob\\Videos"},
                      RootCase{"/mnt//nas/./footage/", POSIX, nullptr, "/mnt/nas/footage"},
                      RootCase{"/mnt/nas/../footage", POSIX, nullptr, "/mnt/nas/../footage"},
                      RootCase{"/", POSIX, nullptr, "/"},
                      RootCase{"footage", POSIX, nullptr, nullptr},
                      RootCase{"./footage", POSIX, nullptr, nullptr},
                      RootCase{"D:\\Footage", POSIX, nullptr, nullptr},
                      RootCase{"~", POSIX, "/home/ann", "/home/ann"},
                      RootCase{"~/Videos//Coast", POSIX, "/home/ann/", "/home/ann/Videos/Coast"},
                      RootCase{"~ann/Videos", POSIX, "/home/ann", "/home/ann/Videos"},
                      RootCase{"~bob/Videos", POSIX, "/home/ann", "/home/bob/Videos"},
                      RootCase{"~/Videos", POSIX, nullptr, nullptr},
                      RootCase{"/mnt/a\\b", POSIX, nullptr, "/mnt/a\\b"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// The explicit lengths keep the zero byte and the x after it: /mnt/ is 5 bytes, so the whole is 7.
// The byte \xff never occurs in UTF-8.
TEST(ScanRootText, RefusesTextThatCannotNameAFolder) {
  EXPECT_FALSE(scan_root_text(std::string("/mnt/\0x", 7), std::nullopt, POSIX));
  EXPECT_FALSE(scan_root_text("/mnt/\xff", std::nullopt, POSIX));
  EXPECT_FALSE(scan_root_text(std::string("D:\\\0x", 5), std::nullopt, WIN));
}

}  // namespace
}  // namespace kestrin::catalog
