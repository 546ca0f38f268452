// The process runner against stand-in programs: how each way of ending is
// told apart, that it never waits past its time limit, and that nothing of
// the host leaks into the child or stays open after it.
#include "platform/common/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/platform/standins.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::common::ProgramEnd;
using platform::common::ProgramRequest;
using platform::common::ProgramRun;
using platform::common::RunProgram;
using platformtest::Reaping;
using platformtest::ScopedReaping;
using platformtest::WriteScript;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for a shell to start on a loaded machine under the
// sanitizers; the stand-ins that overstay it would run for 30 s.
constexpr milliseconds kShortLimit{2000};
// What a run may take beyond its limit there.
constexpr milliseconds kSlack{5000};

// Failed checks print these words instead of numbers. With no default in the switch, the compiler
// can warn about an enumerator without a case.
const char* Name(ProgramEnd end) {
  switch (end) {
    case ProgramEnd::kNotStarted:
      return "NotStarted";
    case ProgramEnd::kExited:
      return "Exited";
    case ProgramEnd::kSignalled:
      return "Signalled";
    case ProgramEnd::kTimedOut:
      return "TimedOut";
    case ProgramEnd::kOutputTooLong:
      return "OutputTooLong";
    case ProgramEnd::kEndedUnseen:
      return "EndedUnseen";
  }
  return "?";
}

struct RunCase {
  const char* name;
  const char* script;
  ProgramEnd end;
  // Compared only when `end` is kExited or kSignalled; the 0 in the other rows is a filler.
  int statusOrSignal;  // exit status, or the signal
  const char* output;  // nullptr: not compared
  bool outputComplete;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// With our own waitpid collecting the child.
const RunCase kCases[] = {
    {"Silent", "exit 0", ProgramEnd::kExited, 0, "", true},
    {"NonZeroExit", "echo failed; exit 3", ProgramEnd::kExited, 3, "failed\n",
     true},
    {"KilledBySignal", "echo partial; kill -KILL $$", ProgramEnd::kSignalled,
     SIGKILL, "partial\n", true},
    {"Slow", "exec sleep 30", ProgramEnd::kTimedOut, 0, "", false},
    {"ReportThenHang", "echo report; exec sleep 30", ProgramEnd::kTimedOut, 0,
     "report\n", false},
    {"Flood", "exec yes flood", ProgramEnd::kOutputTooLong, 0, nullptr, false},
    // Its child keeps the output open for seconds: the exit ends the run.
    {"ExitLeavesAChildHoldingItsOutput",
     "(sleep 3; echo late) & echo early; exit 0", ProgramEnd::kExited, 0,
     "early\n", true},
};

class RunProgramCases : public ::testing::TestWithParam<RunCase> {};

// Runs one row as a shell script and checks the ending, the output, the time taken and the
// descriptor count. In the row whose background child sleeps 3 s, a runner that waited for the
// output to close would pass the 2 s limit and report TimedOut; the row expects Exited with only
// "early".
TEST_P(RunProgramCases, Ends) {
  const RunCase& c = GetParam();
  TempDir dir;
  ProgramRequest request;
  request.argv = {WriteScript(dir, "standin", c.script)};
  request.captureOutput = true;
  request.timeLimit = kShortLimit;
  // Counted after the script is written and just before the run, so that a difference afterwards
  // points to RunProgram.
  const int before = platformtest::OpenDescriptors();
  const auto start = Clock::now();
  const ProgramRun run = RunProgram(request);
  const auto took = Clock::now() - start;

  EXPECT_STREQ(Name(run.end), Name(c.end));
  if (c.end == ProgramEnd::kExited) {
    EXPECT_EQ(run.exitStatus, c.statusOrSignal);
  }
  if (c.end == ProgramEnd::kSignalled) {
    EXPECT_EQ(run.signal, c.statusOrSignal);
  }
  if (c.output != nullptr) {
    EXPECT_EQ(run.output, c.output);
  }
  // Stands in for a comparison of the text in the Flood row, where how much `yes` writes before it
  // is stopped varies.
  EXPECT_LE(run.output.size(), request.outputLimit);
  EXPECT_EQ(run.outputComplete, c.outputComplete);
  EXPECT_LT(took, kShortLimit + kSlack);
  EXPECT_EQ(platformtest::OpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(, RunProgramCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The host collects the exit (SIGCHLD ignored, or a handler that reaps
// every child): our waitpid then fails with ECHILD.
class RunProgramReaping : public ::testing::TestWithParam<Reaping> {};

TEST_P(RunProgramReaping, ExitTakenByOthersIsKnown) {
  TempDir dir;
  ProgramRequest request;
  request.argv = {WriteScript(dir, "standin", "echo the report; exit 0")};
  request.captureOutput = true;
  request.timeLimit = kShortLimit;
  const int before = platformtest::OpenDescriptors();
  ProgramRun run;
  {
    ScopedReaping reaping(GetParam());
    run = RunProgram(request);
  }
  // The handler may lose the race to our waitpid now and then.
  if (GetParam() == Reaping::kIgnored) {
    // With SIGCHLD ignored the system keeps no status for waitpid to return, so here EndedUnseen
    // is the one right answer.
    EXPECT_STREQ(Name(run.end), "EndedUnseen");
  } else if (run.end == ProgramEnd::kExited) {
    EXPECT_EQ(run.exitStatus, 0);
  } else {
    EXPECT_STREQ(Name(run.end), "EndedUnseen");
  }
  EXPECT_EQ(run.output, "the report\n");
  EXPECT_TRUE(run.outputComplete);
  EXPECT_EQ(platformtest::OpenDescriptors(), before);
}

// The time limit must hold whoever collects the exit: the script prints, then replaces its shell
// with a 30 s sleep, and TimedOut is expected in all three modes.
TEST_P(RunProgramReaping, HangingProgramIsKilled) {
  TempDir dir;
  ProgramRequest request;
  request.argv = {
      WriteScript(dir, "standin", "echo the report; exec sleep 30")};
  request.captureOutput = true;
  request.timeLimit = kShortLimit;
  const int before = platformtest::OpenDescriptors();
  ProgramRun run;
  const auto start = Clock::now();
  {
    ScopedReaping reaping(GetParam());
    run = RunProgram(request);
  }
  EXPECT_STREQ(Name(run.end), "TimedOut");
  EXPECT_FALSE(run.outputComplete);
  EXPECT_LT(Clock::now() - start, kShortLimit + kSlack);
  EXPECT_EQ(platformtest::OpenDescriptors(), before);
}

// Leaves `captureOutput` at its default, so the runner must learn of the end without any output to
// go by. `outputComplete` is then false even after a normal exit.
TEST_P(RunProgramReaping, WithoutOutputExitCounts) {
  TempDir dir;
  ProgramRequest request;
  request.argv = {WriteScript(dir, "standin", "exit 0")};
  request.timeLimit = kShortLimit;
  ProgramRun run;
  {
    ScopedReaping reaping(GetParam());
    run = RunProgram(request);
  }
  if (GetParam() == Reaping::kOurs) {
    EXPECT_STREQ(Name(run.end), "Exited");
  } else if (run.end != ProgramEnd::kExited) {
    EXPECT_STREQ(Name(run.end), "EndedUnseen");
  }
  EXPECT_FALSE(run.outputComplete);
}

INSTANTIATE_TEST_SUITE_P(, RunProgramReaping,
                         ::testing::Values(Reaping::kOurs, Reaping::kIgnored,
                                           Reaping::kHostReapsAll),
                         [](const auto& info) {
                           return std::string(platformtest::Name(info.param));
                         });

TEST(RunProgram, PassesArgumentsInputAndEnvironmentLiterally) {
  TempDir dir;
  ProgramRequest request;
  // The script prints each argument followed by a bar, then its standard input, then its sorted
  // environment. A shell between host and program would split "a b", run $(id) and drop the empty
  // argument, which shows here as two bars in a row.
  request.argv = {
      WriteScript(
          dir, "standin",
          "printf '%s|' \"$@\"; echo; cat; echo; env | grep -v ^PWD= | sort"),
      "a b", "$(id)", "", "-x"};
  request.environment = std::vector<std::string>{"LANG=C", "ODD=a b;c"};
  // Has no final newline; the script's `echo` after `cat` supplies it. `cat` ends only at the end
  // of its input, so the runner must close that after the last byte.
  request.input = std::string("line one\nline two");
  request.captureOutput = true;
  const ProgramRun run = RunProgram(request);
  ASSERT_STREQ(Name(run.end), "Exited");
  // (The shell adds PWD of its own.)
  EXPECT_EQ(run.output,
            "a b|$(id)||-x|\nline one\nline two\nLANG=C\nODD=a b;c\n");
}

// The name has no slash: taken as a path it means a file in the current folder, and only
// `searchPath` makes it a PATH lookup.
TEST(RunProgram, FindsProgramsOnThePathOnlyWhenAsked) {
  ProgramRequest request;
  request.argv = {"true"};
  EXPECT_STREQ(Name(RunProgram(request).end), "NotStarted");
  request.searchPath = true;
  EXPECT_STREQ(Name(RunProgram(request).end), "Exited");
}

TEST(RunProgram, TheChildGetsOnlyItsThreeStandardDescriptors) {
  // One of the host's descriptors that is not close-on-exec.
  const int hostFile = open("/dev/null", O_RDONLY);
  // Below 3 the file would sit in a standard descriptor's place and the test would show nothing; a
  // failed open (-1) stops here too.
  ASSERT_GE(hostFile, 3);
  ProgramRequest request;
  request.argv = {"/bin/ls", "/proc/self/fd"};
  request.captureOutput = true;
  const ProgramRun run = RunProgram(request);
  close(hostFile);
  ASSERT_STREQ(Name(run.end), "Exited");
  // 3 is ls's own listing of the folder.
  EXPECT_EQ(run.output, "0\n1\n2\n3\n");
}

TEST(RunProgram, TheChildStartsWithNoSignalBlockedOrIgnored) {
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  // A blocked signal and an ignored one both stay so across exec, so the child would inherit them
  // unless they are reset before the program starts.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &saved), 0);
  struct sigaction ignore {
  }, savedAction{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &savedAction);
  TempDir dir;
  ProgramRequest request;
  // The first kill must already end the script. With SIGINT still ignored it would run on to the
  // second kill or to `exit 0`, and the run would not end by SIGINT.
  request.argv = {
      WriteScript(dir, "standin", "kill -INT $$; kill -TERM $$; exit 0")};
  request.captureOutput = true;
  const ProgramRun run = RunProgram(request);
  sigaction(SIGINT, &savedAction, nullptr);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  EXPECT_STREQ(Name(run.end), "Signalled");
  EXPECT_EQ(run.signal, SIGINT);
}

TEST(RunProgram, RefusesWhatCannotBeStarted) {
  TempDir dir;
  // An empty command, a missing file, and an argument with a NUL inside. The explicit length 3
  // keeps the NUL in the string; passed on as a C string it would arrive as "a", so it is refused
  // rather than shortened.
  const std::vector<std::vector<std::string>> argvs = {
      {}, {"/nonexistent/program"}, {"/bin/echo", std::string("a\0b", 3)}};
  const int before = platformtest::OpenDescriptors();
  for (const auto& argv : argvs) {
    ProgramRequest request;
    request.argv = argv;
    request.captureOutput = true;
    // Input and output are both asked for, so that a refused start has more to release.
    request.input = std::string("x");
    EXPECT_STREQ(Name(RunProgram(request).end), "NotStarted");
  }
  EXPECT_EQ(platformtest::OpenDescriptors(), before);
}

}  // namespace
