// The updater's pure text functions: versions, numbers, the manifest
// scanner, site addresses and settings lines.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "updater/manifest.h"
#include "updater/settings_file.h"
#include "updater/text_numbers.h"
#include "updater/version.h"

namespace updater {
namespace {

// Expected answers for one pair asked in both directions. Both are false when the versions are
// equal, and also when either text can't be read as a version.
struct OrderCase {
  const char* name;
  const char* a;
  const char* b;
  bool aNewer;
  bool bNewer;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

// One false answer can't tell "older" from "equal" or "unreadable", so the swapped question is
// needed too.
TEST_P(VersionOrder, AsSignedNumbers) {
  EXPECT_EQ(Newer(GetParam().a, GetParam().b), GetParam().aNewer);
  EXPECT_EQ(Newer(GetParam().b, GetParam().a), GetParam().bNewer);
}

// In the last row the major parts differ by 4294967295, which doesn't fit a 32-bit int, so the
// order must come from comparing and not from subtracting. "1.3" is neither newer nor older than
// 1.2.0 because its third part is missing.
INSTANTIATE_TEST_SUITE_P(
    , VersionOrder,
    ::testing::Values(
        OrderCase{"NumericMinor", "1.10.0", "1.9.9", true, false},
        OrderCase{"MajorFirst", "2.0.0", "1.99.99", true, false},
        OrderCase{"Equal", "1.2.0", "1.2.0", false, false},
        OrderCase{"SuffixIgnored", "1.2.0", "1.2.0-rc1", false, false},
        OrderCase{"BetaEqualsRelease", "1.3.0-beta", "1.3.0", false, false},
        OrderCase{"Patch", "1.2.1", "1.2.0", true, false},
        OrderCase{"Signed", "0.0.0", "-1.5.5", true, false},
        OrderCase{"TwoPartsNeither", "1.3", "1.2.0", false, false},
        OrderCase{"PrefixNeither", "v1.3.0", "1.2.0", false, false},
        OrderCase{"EmptyNeither", "", "1.2.0", false, false},
        OrderCase{"Extremes", "2147483647.0.0", "-2147483648.0.0", true,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// White space and a sign may precede each number, but a dot must follow the digits directly: " 1.
// 2.\t3" reads as 1, 2, 3 while "1 .2.3" fails. Text after the third number is ignored. A part
// outside the 32-bit range, such as 2147483648, makes the whole version unreadable.
TEST(ParseVersion, ReadsLikeScanfPercentD) {
  struct Case {
    std::string text;
    std::optional<Version> expected;
  };
  const Case cases[] = {
      {"1.2.3", Version{1, 2, 3}},
      {" 1. 2.\t3", Version{1, 2, 3}},
      {"+1.-2.+3xyz", Version{1, -2, 3}},
      {"\n1.2.3\r\n", Version{1, 2, 3}},
      {"1.2.3.4", Version{1, 2, 3}},
      {"1 .2.3", std::nullopt},
      {"1.2.", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.+", std::nullopt},
      {"1.2.- 3", std::nullopt},
      {std::string("1.2\0.3", 6), std::nullopt},
      {"1.2.2147483647", Version{1, 2, INT32_MAX}},
      {"1.2.-2147483648", Version{1, 2, INT32_MIN}},
      {"1.2.2147483648", std::nullopt},
      {"1.2.99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseVersion(c.text), c.expected) << c.text;
  }
}

// Reading stops at the first character that isn't a digit, so "12 34" gives 12, and text without
// leading digits gives 0. Values too large for 64 bits stop at the nearest limit instead of
// wrapping.
TEST(ParseSeconds, ReadsLikeStrtoll) {
  const std::pair<std::string, int64_t> cases[] = {
      {"", 0},
      {"abc", 0},
      {"1700000000", 1700000000},
      {"  -42x", -42},
      {"+7", 7},
      {"12 34", 12},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", INT64_MIN},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseSeconds(text), expected) << text;
  }
}

// The scanner takes the first occurrence of the quoted key that fits, at whatever depth, and
// returns the text between the next two quotes after its colon. It knows neither escapes nor value
// types: {"k": 5, "other": "x"} yields "other", and a\"b ends at the backslash.
TEST(JsonString, ScansRatherThanParses) {
  struct Case {
    std::string json;
    std::string key;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"version":"1.4.0"})", "version", "1.4.0"},
      {R"({"mac_version":"1.3.0"})", "version", ""},
      {R"({"mac_version":"1.3.0","version":"1.4.0"})", "version", "1.4.0"},
      {"{\"k\"\n :\n\t\"v\"}", "k", "v"},
      {R"({"k":"a\"b"})", "k", "a\\"},
      {R"({"k": 5, "other": "x"})", "k", "other"},
      {R"({"k": null})", "k", ""},
      {R"({"k":"unterminated)", "k", ""},
      {R"({"k" "no colon"})", "k", ""},
      {R"({"K":"upper"})", "k", ""},
      {R"({"a":{"k":"nested"},"k":"top"})", "k", "nested"},
      {R"({"k":""})", "k", ""},
      {"", "k", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonString(c.json, c.key), c.expected) << c.json;
  }
}

TEST(OurUrl, RequiresSiteRootPrefix) {
  const std::pair<std::string, bool> cases[] = {
      {"https://orvo.example/", true},
      {"https://orvo.example/files/D.pkg", true},
      {"https://orvo.example", false},
      {"http://orvo.example/files/D.pkg", false},
      {"HTTPS://orvo.example/files/D.pkg", false},
      {"https://ORVO.example/files/D.pkg", false},
      {"https://orvo.example:444/D.pkg", false},
      {"https://orvo.example.evil/D.pkg", false},
      {"https://orvo.example@evil.example/D.pkg", false},
      {"", false},
  };
  for (const auto& [url, ours] : cases) {
    EXPECT_EQ(OurUrl(url), ours) << url;
  }
}

TEST(SettingsLines, SplitAtFirstEqualsLastWins) {
  // "b==2" gives key b the value "=2", the later a replaces the first, and lines without "=" are
  // dropped. The carriage return stays in the value, and the last line counts without a line feed.
  std::istringstream in("a=1\nb==2\nno equals\n=e\na=3\r\n\nc=");
  std::map<std::string, std::string> settings;
  ReadSettingsLines(in, settings);
  const std::map<std::string, std::string> expected = {
      {"a", "3\r"}, {"b", "=2"}, {"", "e"}, {"c", ""}};
  EXPECT_EQ(settings, expected);
  // Lines come out in the map's key order, not the order read, so the empty key is first. Each
  // line gets a line feed, including c, which had none.
  EXPECT_EQ(SettingsText(settings), "=e\na=3\r\nb==2\nc=\n");
}

}  // namespace
}  // namespace updater
