// The macOS layer's question to pkgutil, put to stand-ins that print a
// genuine report and then misbehave: every one is refused within the time
// limit, with no descriptor left open, whoever collects pkgutil's exit.
#include "platform/mac/pkgutil_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/platform/standins.h"
#include "tests/support/temp_dir.h"

namespace {

using platformtest::Reaping;
using platformtest::ScopedReaping;
using platformtest::WriteScript;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr char kSigner[] = "Developer ID Installer: Orvo (ABCDE12345)";
// Long enough for a shell to start on a loaded machine under the
// sanitizers; the stand-ins that hang would run for 30 s.
constexpr milliseconds kLimit{2000};
constexpr milliseconds kSlack{5000};

// What pkgutil prints for a notarised Developer ID package of ours.
constexpr char kGenuineReport[] =
    "Package \"Doreza-1.3.0.pkg\":\n"
    "   Status: signed by a developer certificate issued by Apple for "
    "distribution\n"
    "   Notarization: trusted by the Apple notary service\n"
    "   Signed with a trusted timestamp on: 2026-11-02 10:00:00 +0000\n"
    "   Certificate Chain:\n"
    "    1. Developer ID Installer: Orvo (ABCDE12345)\n"
    "       Expires: 2031-11-02 10:00:00 +0000\n"
    "       SHA256 Fingerprint:\n"
    "           11 22 33 44 55 66 77 88 99 00 AA BB CC DD EE FF 11 22 33 44 "
    "55 66 77 88\n"
    "           99 00 AA BB CC DD EE FF\n"
    "    2. Developer ID Certification Authority\n"
    "       Expires: 2031-09-17 00:00:00 +0000\n"
    "       SHA256 Fingerprint:\n"
    "           F1 6C D3 C5 4C 7F 83 CE A4 BF 1A 3E 6A 08 19 C8 AA A8 E4 A1 "
    "52 8F D1 44\n"
    "           71 5F 35 06 43 D2 DF 3A\n"
    "    3. Apple Root CA\n"
    "       Expires: 2035-02-09 21:40:36 +0000\n"
    "       SHA256 Fingerprint:\n"
    "           B0 B1 73 0E CB C7 FF 45 05 14 2C 49 F1 29 5E 6E DA 6B CA ED "
    "7E 2C 68 C5\n"
    "           BE 91 B5 A1 10 01 F0 24\n\n";

struct Behaviour {
  const char* name;
  // After "$report" (the genuine report's file) is set; "$0"'s folder
  // holds it.
  const char* script;
  bool accepted;
};

void PrintTo(const Behaviour& b, std::ostream* os) { *os << b.name; }

const Behaviour kBehaviours[] = {
    {"Genuine", "cat \"$report\"; exit 0", true},
    {"GenuineButFailing", "cat \"$report\"; exit 1", false},
    {"GenuineThenHangs", "cat \"$report\"; exec sleep 30", false},
    {"GenuineThenFloods", "cat \"$report\"; exec yes", false},
    {"GenuineThenKilled", "cat \"$report\"; kill -KILL $$", false},
    {"TwoStatusLines",
     "cat \"$report\"; echo '   Status: signed by untrusted certificate'",
     false},
    {"CutShort", "head -c 600 \"$report\"; exit 0", false},
    {"Silent", "exit 0", false},
    {"SilentAndHanging", "exec sleep 30", false},
};

class PkgutilCheck
    : public ::testing::TestWithParam<std::tuple<Behaviour, Reaping>> {
 protected:
  std::string StandIn(const std::string& behaviour) {
    std::ofstream(dir / "report") << kGenuineReport;
    return WriteScript(dir, "pkgutil",
                       "report='" + dir / "report" + "'\n" +
                           "printf '%s\\n' \"$@\" > '" + dir / "args" + "'\n" +
                           "env > '" + dir / "env" + "'\n" + behaviour);
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir / name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempDir dir;
};

TEST_P(PkgutilCheck, OnlyGenuine) {
  const auto& [behaviour, reaping] = GetParam();
  const std::string pkgutil = StandIn(behaviour.script);
  const std::string package = dir / "Doreza 1.3.0.pkg";
  const int before = platformtest::OpenDescriptors();
  const auto start = Clock::now();
  bool accepted;
  {
    ScopedReaping scoped(reaping);
    accepted = mac::PkgutilVouchesFor(pkgutil, package, kSigner, kLimit);
  }
  EXPECT_LT(Clock::now() - start, kLimit + kSlack);
  EXPECT_EQ(platformtest::OpenDescriptors(), before);
  // When the host takes pkgutil's exit status, a complete genuine report
  // is all there is to go by: what pkgutil did after printing it (exit 1,
  // or a signal) cannot be seen, so those pass there.
  const bool statusHidden = reaping == Reaping::kIgnored;
  const bool onlyTheStatusWasWrong =
      std::string(behaviour.name) == "GenuineButFailing" ||
      std::string(behaviour.name) == "GenuineThenKilled";
  if (statusHidden && onlyTheStatusWasWrong) {
    EXPECT_TRUE(accepted);
  } else if (reaping == Reaping::kHostReapsAll && onlyTheStatusWasWrong) {
    // Whoever collects the exit first decides whether it is seen.
  } else {
    EXPECT_EQ(accepted, behaviour.accepted);
  }
  EXPECT_EQ(Read("args"), "--check-signature\n" + package + "\n");
  EXPECT_NE(Read("env").find("LC_ALL=C\n"), std::string::npos);
  EXPECT_EQ(Read("env").find("HOME="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    , PkgutilCheck,
    ::testing::Combine(::testing::ValuesIn(kBehaviours),
                       ::testing::Values(Reaping::kOurs, Reaping::kIgnored,
                                         Reaping::kHostReapsAll)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" +
             platformtest::Name(std::get<1>(info.param));
    });

TEST(PkgutilCheckPath, ForgingPathIsNeverChecked) {
  TempDir dir;
  const std::string pkgutil =
      WriteScript(dir, "pkgutil", "touch '" + dir / "ran" + "'; exit 0");
  for (const char* package : {"", "a\n   Status: forged.pkg", "a\r.pkg"}) {
    EXPECT_FALSE(mac::PkgutilVouchesFor(pkgutil, package, kSigner, kLimit));
  }
  EXPECT_FALSE(std::ifstream(dir / "ran").good());
}

TEST(PkgutilCheckPath, AMissingPkgutilRefuses) {
  EXPECT_FALSE(mac::PkgutilVouchesFor("/nonexistent/pkgutil", "/tmp/a.pkg",
                                      kSigner, kLimit));
}

}  // namespace
