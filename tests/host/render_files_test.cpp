// doreza render and the files around it: the depth it picks, what it warns
// about, what it refuses before reading, how it replaces an output, how it
// treats gaps in a sequence, what it keeps of a file and what it shows on a
// terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/host/render_cli_fixture.h"

namespace {

using namespace rendercli;

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string Frame(const char* pattern, int frame) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, frame);
  return name;
}

// doreza render with its output and errors on a pseudo-terminal, as a user
// at a terminal runs it; what it printed there.
ToolRun DorezaOnTerminal(const std::vector<std::string>& args) {
  ToolRun run;
  int terminal = -1, side = -1;
  if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) return run;
  std::vector<std::string> argv{DOREZA_TOOL, "render"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, STDIN_FILENO);
    dup2(side, STDOUT_FILENO);
    dup2(side, STDERR_FILENO);
    close(terminal);
    close(side);
    setenv("TSAN_OPTIONS", "ignore_noninstrumented_modules=1", 1);
    setenv("LSAN_OPTIONS",
           "suppressions=" DOREZA_LSAN_SUPPRESSIONS
           ":fast_unwind_on_malloc=0:print_suppressions=0",
           1);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  close(side);
  char buffer[4096];
  ssize_t n;
  // Ends with EIO once the child has closed its side.
  while ((n = read(terminal, buffer, sizeof buffer)) > 0) run.out.append(buffer, n);
  close(terminal);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

// Values outside 0..1 survive only on the float path; without --host or
// --depth a float file takes it, and each choice that cannot hold the input
// says what it loses in one line.
TEST_F(RenderCliTest, DepthFollowsTheInputAndLossesAreNamed) {
  // Opaque, so that the colour passes through with softness 0.
  const std::vector<float> hdr{2.5f, -0.25f, 0.5f, 1.0f};
  Write(At("hdr.exr"), Uniform<float>(2, 2, hdr), OIIO::TypeDesc::FLOAT,
        Stored::Associated);
  Write(At("hdr-half.exr"), Uniform<float>(2, 2, hdr), OIIO::TypeDesc::HALF,
        Stored::Associated);
  Write(At("deep.png"), Uniform<uint16_t>(2, 2, {40000, 1, 65535, 65535}),
        OIIO::TypeDesc::UINT16, Stored::Straight);
  Write(At("plain.png"), Uniform<uint8_t>(2, 2, {10, 20, 30, 255}),
        OIIO::TypeDesc::UINT8, Stored::Straight);
  // Premultiplied light at alpha 0 (a glow): no straight value exists.
  Write(At("glow.exr"), Uniform<float>(2, 2, {0.5f, 0.5f, 0.5f, 0.0f}),
        OIIO::TypeDesc::HALF, Stored::Associated);
  const std::string keep = " --softness 0 --clip-hdr off";
  struct Case {
    std::string args;
    std::string warning;  // "" for none
  };
  const Case cases[] = {
      {At("hdr.exr") + " " + At("out.exr") + keep, ""},
      {At("hdr-half.exr") + " " + At("out.exr") + keep, ""},
      {At("hdr.exr") + " " + At("out.exr") + keep + " --depth 32f", ""},
      {At("hdr.exr") + " " + At("out.exr") + keep + " --host ae",
       "the After Effects 16-bit path rounds float samples to 16 bits; 8 "
       "samples outside 0..1 are clipped"},
      {At("hdr.exr") + " " + At("out.exr") + keep + " --host premiere --depth 8",
       "the Premiere Pro 8-bit path rounds float samples to 8 bits; 8 "
       "samples outside 0..1 are clipped"},
      {At("deep.png") + " " + At("out.png") + keep, ""},
      {At("deep.png") + " " + At("out.png") + keep + " --depth 8",
       "rounds 16-bit samples to 8 bits"},
      {At("plain.png") + " " + At("out.png") + keep, ""},
      {At("glow.exr") + " " + At("out.exr") + " --host premiere",
       "4 pixels with alpha 0 carry colour a straight path cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = Doreza(c.args);
    ASSERT_EQ(run.status, 0) << run.out;
    const size_t warned = run.out.find("warning");
    if (c.warning.empty()) {
      EXPECT_EQ(warned, std::string::npos) << run.out;
    } else {
      EXPECT_NE(run.out.find(c.warning), std::string::npos) << run.out;
      EXPECT_EQ(ToolLines(run.out), 1) << run.out;
    }
  }
  // Unclipped through the default path.
  ASSERT_EQ(Doreza(At("hdr.exr") + " " + At("out.exr") + keep).status, 0);
  EXPECT_EQ(Read<float>(At("out.exr")).samples,
            Uniform<float>(2, 2, hdr).samples);
  // 16 bits in, the 16-bit path: no 8-bit rounding.
  ASSERT_EQ(Doreza(At("deep.png") + " " + At("out.png") + keep).status, 0);
  EXPECT_EQ(Read<uint16_t>(At("out.png")).samples[0], 39999);
}

// OUTPUT naming INPUT, directly, through a hard or a symbolic link, or as
// another frame's input, is refused before anything is read or written.
TEST_F(RenderCliTest, OutputThatIsAnInputIsRefused) {
  Write(At("in.png"), Uniform<uint8_t>(2, 2, {90, 90, 90, 255}),
        OIIO::TypeDesc::UINT8, Stored::Straight);
  fs::create_hard_link(At("in.png"), At("hard.png"));
  fs::create_symlink("in.png", At("soft.png"));
  for (int frame : {1, 2}) {
    Write(At(Frame("seq.%04d.png", frame)),
          Uniform<uint8_t>(2, 2, {90, 90, 90, 255}), OIIO::TypeDesc::UINT8,
          Stored::Straight);
  }
  fs::create_symlink("seq.0002.png", At("out.0001.png"));
  const std::string before = Contents(At("in.png"));
  const std::vector<std::string> files = Files();
  const std::string cases[] = {
      At("in.png") + " " + At("in.png"),
      At("in.png") + " " + At("hard.png"),
      At("hard.png") + " " + At("soft.png"),
      At("in.png") + " " + dir_.string() + "/./in.png",
      At("seq.####.png") + " " + At("out.####.png") + " --frames 1-2",
  };
  for (const std::string& args : cases) {
    SCOPED_TRACE(args);
    const ToolRun run = Doreza(args);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("is the input"), std::string::npos) << run.out;
    EXPECT_EQ(ToolLines(run.out), 1) << run.out;
    EXPECT_EQ(Contents(At("in.png")), before);
    EXPECT_EQ(Files(), files);
  }
}

// An existing output keeps its permission bits, a symlink stays a symlink
// and its target gets the picture, and a read-only output is refused.
TEST_F(RenderCliTest, ReplacingAnOutputKeepsWhatTheUserSet) {
  Write(At("in.png"), Uniform<uint8_t>(2, 2, {90, 90, 90, 255}),
        OIIO::TypeDesc::UINT8, Stored::Straight);
  const std::string in = At("in.png") + " ";

  std::ofstream(At("private.png")) << "old";
  fs::permissions(At("private.png"), fs::perms::owner_read |
                                         fs::perms::owner_write);
  ASSERT_EQ(Doreza(in + At("private.png")).status, 0);
  EXPECT_EQ(fs::status(At("private.png")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Read<uint8_t>(At("private.png")).width, 2);

  fs::create_directory(At("real"));
  std::ofstream(At("real/target.png")) << "old";
  fs::create_symlink("real/target.png", At("link.png"));
  fs::create_symlink("real/new.png", At("dangling.png"));
  for (const char* link : {"link.png", "dangling.png"}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(Doreza(in + At(link)).status, 0);
    EXPECT_TRUE(fs::is_symlink(At(link)));
    EXPECT_EQ(Read<uint8_t>(At(link)).width, 2);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"dangling.png", "in.png",
                                               "link.png", "private.png",
                                               "real"}));

  // A read-only output: refused where a shell redirection is refused, and
  // written, keeping its mode, where the shell writes it too (as root).
  for (const char* name : {"locked.png", "probe"}) {
    std::ofstream(At(name)) << "old";
    fs::permissions(At(name), fs::perms::owner_read);
  }
  // Refused: the output and the reason named, the old file kept.
  const auto ExpectRefused = [&](const ToolRun& run) {
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("cannot write '" + At("locked.png") +
                           "': Permission denied"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Contents(At("locked.png")), "old");
  };
  const bool shellWrites =
      testsupport::RunCommand("(echo new > " + At("probe") + ") 2>/dev/null")
          .status == 0;
  if (shellWrites) {
    // Root: the refusal shows for an ordinary user (nobody), where the
    // build is within that user's reach. The test's folder is private to
    // its maker; nobody must see the file to be refused by its mode.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
    ToolRun run = DorezaProcess(in + At("locked.png"),
                                "setpriv --reuid=65534 --regid=65534 "
                                "--clear-groups env ");
    if (run.status == 126 || run.status == 127) {
      std::cout << "not checked as nobody: " << run.out;
    } else {
      ExpectRefused(run);
    }
    run = Doreza(in + At("locked.png"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Read<uint8_t>(At("locked.png")).width, 2);
    EXPECT_EQ(fs::status(At("locked.png")).permissions() & fs::perms::all,
              fs::perms::owner_read);
    return;
  }
  ExpectRefused(Doreza(in + At("locked.png")));
}

// doreza render in process with files limited to 64 KiB, as `ulimit -f 64`
// limits them; a write past it fails with EFBIG as the tool ignores
// SIGXFSZ. The signal is ignored here too, should the tool not get to it.
ToolRun DorezaWithFileLimit(const std::string& args) {
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  rlimit limited = before;
  limited.rlim_cur = 64 * 1024;
  void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limited);
  const ToolRun run = Doreza(args);
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  return run;
}

// A write that fails part way (here at a file size limit) is one line
// naming the output and the reason; the partial file goes and the old
// output stays.
TEST_F(RenderCliTest, FailedWritesNameTheOutputAndLeaveNothing) {
  Picture<uint16_t> noise{256, 256, {}};
  for (size_t i = 0; i < 256 * 256 * 4; ++i) {
    noise.samples.push_back(static_cast<uint16_t>(i * 2654435761u >> 7));
  }
  Write(At("in.tif"), noise, OIIO::TypeDesc::UINT16, Stored::Straight);
  for (const char* out : {"out.png", "out.tif", "out.exr", "out.dpx"}) {
    SCOPED_TRACE(out);
    std::ofstream(At(out)) << "old";
    const ToolRun run = DorezaWithFileLimit(At("in.tif") + " " + At(out));
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find("doreza render: cannot write '" + At(out) + "': "),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("File too large"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(".doreza-"), std::string::npos) << run.out;
    EXPECT_EQ(ToolLines(run.out), 1) << run.out;
    EXPECT_EQ(Contents(At(out)), "old");
    fs::remove(At(out));
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"in.tif"}));
}

// Partial files a killed run left are removed by the next run into the
// folder; those of a live process and names merely like ours are not.
TEST_F(RenderCliTest, StalePartialFilesOfDeadRunsAreRemoved) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = ".out.doreza-" + std::to_string(child) + ".png";
  const std::string alive = ".out.doreza-" + std::to_string(getpid()) + ".png";
  for (const std::string& name : {dead, alive, std::string(".x.doreza-12ab.png"),
                                  std::string("y.doreza-1.png")}) {
    std::ofstream(At(name)) << "partial";
  }
  Write(At("in.png"), Uniform<uint8_t>(2, 2, {90, 90, 90, 255}),
        OIIO::TypeDesc::UINT8, Stored::Straight);
  ASSERT_EQ(DorezaProcess(At("in.png") + " " + At("out.png")).status, 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{alive, ".x.doreza-12ab.png",
                                               "in.png", "out.png",
                                               "y.doreza-1.png"}));
}

// Headers that declare more pixels than allowed, or than an uncompressed
// file's length can hold, are refused before any pixel memory is taken.
TEST_F(RenderCliTest, ImplausibleSizesAreRefusedBeforeReading) {
  Write(At("small.dpx"), Uniform<uint16_t>(8, 8, {1, 2, 3, 65535}),
        OIIO::TypeDesc::UINT16, Stored::Straight);
  // The image element's pixels per line and lines, big-endian at 772 and 776.
  std::string dpx = Contents(At("small.dpx"));
  ASSERT_GT(dpx.size(), 780u);
  const bool bigEndian = dpx.compare(0, 4, "SDPX") == 0;
  for (size_t field : {772u, 776u}) {
    const uint32_t v = 3000;
    for (int b = 0; b < 4; ++b) {
      dpx[field + b] = static_cast<char>(v >> (bigEndian ? 24 - 8 * b : 8 * b));
    }
  }
  std::ofstream(At("huge.dpx"), std::ios::binary) << dpx;
  Write(At("small.png"), Uniform<uint8_t>(16, 16, {1, 2, 3, 255}),
        OIIO::TypeDesc::UINT8, Stored::Straight);
  struct Case {
    std::string args, mentions;
  };
  const Case cases[] = {
      {At("huge.dpx") + " " + At("o.png"),
       "declares 3000x3000 pixels, more than its"},
      {At("small.png") + " " + At("o.png") + " --max-pixels 255",
       "declares 16x16 pixels, more than the limit of 255 (--max-pixels)"},
      {At("small.png") + " " + At("o.png") + " --max-pixels 0", "--max-pixels"},
      {At("small.png") + " " + At("o.png") + " --max-pixels -5", "--max-pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = Doreza(c.args);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find(c.mentions), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(At("o.png")));
  }
  EXPECT_EQ(Doreza(At("small.png") + " " + At("o.png") + " --max-pixels 256")
                .status,
            0);
}

// Every frame is looked at before the first is written; --missing decides
// what a gap does.
TEST_F(RenderCliTest, SequenceGapsAreFoundBeforeWriting) {
  for (int frame : {1, 3, 6}) {
    const uint8_t v = static_cast<uint8_t>(frame * 40);
    Write(At(Frame("in.%04d.png", frame)),
          Uniform<uint8_t>(2, 2, {v, v, v, 255}), OIIO::TypeDesc::UINT8,
          Stored::Straight);
  }
  const std::string seq =
      At("in.####.png") + " " + At("out.####.png") + " --frames 1-6 --host premiere";
  const std::vector<std::string> inputs = Files();

  ToolRun run = Doreza(seq);
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("missing frames 2, 4-5"), std::string::npos)
      << run.out;
  EXPECT_EQ(Files(), inputs);

  run = Doreza(seq + " --missing skip");
  ASSERT_EQ(run.status, 0) << run.out;
  for (int frame : {1, 3, 6}) {
    EXPECT_TRUE(fs::exists(At(Frame("out.%04d.png", frame)))) << frame;
  }
  EXPECT_FALSE(fs::exists(At("out.0002.png")));
  for (const auto& name : Files()) {
    if (name.rfind("out.", 0) == 0) fs::remove(At(name));
  }

  run = Doreza(At("in.####.png") + " " + At("out.####.png") +
               " --frames 0-6 --host premiere --missing hold");
  ASSERT_EQ(run.status, 0) << run.out;
  // Opaque grey v on black becomes alpha v; held frames repeat the frame
  // before them, a leading gap the first there is.
  const int shown[] = {1, 1, 1, 3, 3, 3, 6};
  for (int frame = 0; frame <= 6; ++frame) {
    const uint8_t v = static_cast<uint8_t>(shown[frame] * 40);
    EXPECT_EQ(Read<uint8_t>(At(Frame("out.%04d.png", frame))).samples,
              Uniform<uint8_t>(2, 2, {255, 255, 255, v}).samples)
        << frame;
  }

  // A damaged frame late in the sequence stops the run before the first.
  for (const auto& name : Files()) {
    if (name.rfind("out.", 0) == 0) fs::remove(At(name));
  }
  std::ofstream(At("in.0006.png")) << "damaged";
  run = Doreza(seq + " --missing skip");
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("in.0006.png"), std::string::npos) << run.out;
  EXPECT_EQ(Files(), inputs);
}

// A single large frame shows each stage on a terminal, on one line that is
// cleared when the frame is done; a small one, or one written to a pipe or
// a log, shows none.
TEST_F(RenderCliTest, LargeFramesShowTheirStagesOnATerminal) {
  // 4 megapixels, the least that counts as large.
  Write(At("large.tif"), Uniform<uint8_t>(2048, 2048, {90, 90, 90, 255}),
        OIIO::TypeDesc::UINT8, Stored::Straight);
  Write(At("small.tif"), Uniform<uint8_t>(2047, 2048, {90, 90, 90, 255}),
        OIIO::TypeDesc::UINT8, Stored::Straight);
  struct Case {
    const char* input;
    bool terminal;
    bool stages;
  };
  const Case cases[] = {
      {"large.tif", true, true},
      {"small.tif", true, false},
      {"large.tif", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.terminal ? " on a terminal" : ""));
    const ToolRun run =
        c.terminal ? DorezaOnTerminal({At(c.input), At("out.tif")})
                   : Doreza(At(c.input) + " " + At("out.tif"));
    ASSERT_EQ(run.status, 0) << run.out;
    if (!c.stages) {
      EXPECT_EQ(run.out.find("reading"), std::string::npos) << run.out;
      continue;
    }
    const size_t reading = run.out.find("\rreading " + At(c.input));
    const size_t rendering = run.out.find("\rrendering " + At(c.input));
    const size_t writing = run.out.find("\rwriting " + At("out.tif"));
    const size_t cleared = run.out.rfind("\r\033[K");
    EXPECT_LT(reading, rendering) << run.out;
    EXPECT_LT(rendering, writing) << run.out;
    EXPECT_LT(writing, cleared) << run.out;
    EXPECT_NE(cleared, std::string::npos) << run.out;
  }
}

}  // namespace

namespace {

using namespace rendercli;

// Renders `input` into `output`, a type that cannot hold all of it, and
// checks that it succeeds with the warning naming what is left out.
ToolRun ExpectLeavesOut(const std::string& input, const std::string& output,
                        const std::string& what) {
  ToolRun run = Doreza(input + " " + output);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("doreza render: warning: '" + output +
                         "' leaves out " + what + " of '" + input + "'"),
            std::string::npos)
      << run.out;
  return run;
}

// The smallest ICC profile readers accept: a header (sRGB display class,
// D50 illuminant) and an empty tag table.
std::vector<unsigned char> MinimalIccProfile() {
  std::vector<unsigned char> icc(132, 0);
  const auto put = [&icc](size_t at, const char* four) {
    std::copy_n(four, 4, icc.begin() + static_cast<std::ptrdiff_t>(at));
  };
  const auto u32 = [&icc](size_t at, uint32_t v) {
    for (int b = 0; b < 4; ++b) icc[at + b] = static_cast<unsigned char>(v >> (24 - 8 * b));
  };
  u32(0, static_cast<uint32_t>(icc.size()));
  icc[8] = 2;
  icc[9] = 0x10;
  put(12, "mntr");
  put(16, "RGB ");
  put(20, "XYZ ");
  put(36, "acsp");
  u32(68, 0x0000F6D6);
  u32(72, 0x00010000);
  u32(76, 0x0000D32D);
  return icc;
}

// What the effect does not touch reaches the output: the windows, the
// channels beyond RGBA (in their own formats), the metadata and, into the
// same type, the compression and depth; what a type cannot hold is named.
TEST_F(RenderCliTest, WhatTheEffectDoesNotTouchIsKept) {
  {
    OIIO::ImageSpec spec(3, 2, 5, OIIO::TypeDesc::HALF);
    spec.channelnames = {"R", "G", "B", "A", "Z"};
    spec.channelformats = {OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF,
                           OIIO::TypeDesc::HALF, OIIO::TypeDesc::HALF,
                           OIIO::TypeDesc::FLOAT};
    spec.alpha_channel = 3;
    spec.x = 10;
    spec.y = 20;
    spec.full_width = 200;
    spec.full_height = 100;
    spec.attribute("compression", "piz");
    spec.attribute("PixelAspectRatio", 2.0f);
    spec.attribute("FramesPerSecond", OIIO::TypeRational, std::vector<int>{24, 1}.data());
    spec.attribute("studio:shot", "sh010");
    std::vector<float> pixels;
    for (int i = 0; i < 6; ++i) {
      pixels.insert(pixels.end(), {0.5f, 0.5f, 0.5f, 1.0f, 1000.0f + i / 3.0f});
    }
    auto out = OIIO::ImageOutput::create(At("shot.exr"));
    ASSERT_TRUE(out->open(At("shot.exr"), spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(out->close());
  }
  ToolRun run = Doreza(At("shot.exr") + " " + At("out.exr"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
  {
    auto in = OIIO::ImageInput::open(At("out.exr"));
    ASSERT_TRUE(in);
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_EQ(std::vector<int>({spec.x, spec.y, spec.full_x, spec.full_y,
                                spec.full_width, spec.full_height}),
              std::vector<int>({10, 20, 0, 0, 200, 100}));
    ASSERT_EQ(spec.nchannels, 5);
    EXPECT_EQ(spec.channelnames[4], "Z");
    EXPECT_EQ(spec.channelformat(4), OIIO::TypeDesc::FLOAT);
    EXPECT_EQ(spec.channelformat(0), OIIO::TypeDesc::HALF);
    EXPECT_EQ(spec.get_string_attribute("compression"), "piz");
    EXPECT_EQ(spec.get_float_attribute("PixelAspectRatio"), 2.0f);
    EXPECT_EQ(spec.get_string_attribute("studio:shot"), "sh010");
    const OIIO::ParamValue* fps = spec.find_attribute("FramesPerSecond");
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->get_string(), "24/1");
    std::vector<float> z(6);
    ASSERT_TRUE(in->read_image(0, 0, 4, 5, OIIO::TypeDesc::FLOAT, z.data()));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(z[i], 1000.0f + i / 3.0f) << i;
  }

  ExpectLeavesOut(At("shot.exr"), At("out.png"),
                  "channel Z, the display window, the frame rate");

  // A 16-bit LZW TIFF, rotated by its orientation tag, with a colour
  // profile: all of it comes back in a TIFF.
  {
    OIIO::ImageSpec spec(4, 2, 4, OIIO::TypeDesc::UINT16);
    spec.alpha_channel = 3;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    spec.attribute("compression", "lzw");
    spec.attribute("Orientation", 6);
    const std::vector<unsigned char> icc = MinimalIccProfile();
    spec.attribute("ICCProfile", OIIO::TypeDesc(OIIO::TypeDesc::UINT8, icc.size()),
                   icc.data());
    const std::vector<uint16_t> pixels(4 * 2 * 4, 30000);
    auto out = OIIO::ImageOutput::create(At("rotated.tif"));
    ASSERT_TRUE(out->open(At("rotated.tif"), spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::UINT16, pixels.data()));
    ASSERT_TRUE(out->close());
  }
  run = Doreza(At("rotated.tif") + " " + At("out.tif"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
  {
    auto in = OIIO::ImageInput::open(At("out.tif"));
    ASSERT_TRUE(in);
    const OIIO::ImageSpec& spec = in->spec();
    EXPECT_EQ(spec.format, OIIO::TypeDesc::UINT16);
    EXPECT_EQ(spec.get_int_attribute("Orientation"), 6);
    EXPECT_EQ(spec.get_string_attribute("compression"), "lzw");
    const OIIO::ParamValue* icc = spec.find_attribute("ICCProfile");
    ASSERT_NE(icc, nullptr);
    EXPECT_EQ(icc->type().size(), MinimalIccProfile().size());
  }
  run = Doreza(At("rotated.tif") + " " + At("out.png"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("leaves out the orientation"), std::string::npos)
      << run.out;

}

// A frame larger than the bands the output is written in: every row lands
// where it belongs, with its own extra channel, in a data window that does
// not start at row 0.
TEST_F(RenderCliTest, LargeFramesAreWrittenRowForRow) {
  const int width = 2048, height = 800;
  {
    OIIO::ImageSpec spec(width, height, 5, OIIO::TypeDesc::FLOAT);
    spec.channelnames = {"R", "G", "B", "A", "Z"};
    spec.alpha_channel = 3;
    spec.y = -37;
    spec.full_height = height + 100;
    // Colour repeats every 5 columns and 7 rows, which no band size does;
    // depth is each pixel's own.
    std::vector<float> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 5);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const float a = 0.25f + 0.125f * (y % 7);
        pixels.insert(pixels.end(), {a * (x % 5) / 4.0f, a * 0.5f, a * (y % 7) / 6.0f,
                                     a, static_cast<float>(y * width + x)});
      }
    }
    auto out = OIIO::ImageOutput::create(At("tall.exr"));
    ASSERT_TRUE(out->open(At("tall.exr"), spec)) << out->geterror();
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT, pixels.data()));
    ASSERT_TRUE(out->close());
  }
  const ToolRun run = Doreza(At("tall.exr") + " " + At("tall-out.exr"));
  ASSERT_EQ(run.status, 0) << run.out;
  auto in = OIIO::ImageInput::open(At("tall-out.exr"));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->spec().y, -37);
  ASSERT_EQ(in->spec().nchannels, 5);
  std::vector<float> out(static_cast<size_t>(width) * height * 5);
  ASSERT_TRUE(in->read_image(0, 0, 0, 5, OIIO::TypeDesc::FLOAT, out.data()));
  size_t wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float* p = &out[(static_cast<size_t>(y) * width + x) * 5];
      const float* first = &out[(static_cast<size_t>(y % 7) * width + x % 5) * 5];
      wrong += !std::equal(p, p + 4, first) ||
               p[4] != static_cast<float>(y * width + x);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// Files with fewer channels than RGBA render as the RGBA file that holds
// the same picture: grey repeated, full alpha where there is none.
TEST_F(RenderCliTest, FewerChannelsRenderAsTheirRgba) {
  struct Case {
    const char* name;
    OIIO::TypeDesc type;
    std::vector<std::string> channels;  // the alpha, if any, last
  };
  const Case cases[] = {
      {"rgb.tif", OIIO::TypeDesc::UINT16, {"R", "G", "B"}},
      {"grey.exr", OIIO::TypeDesc::FLOAT, {"Y"}},
      {"grey-alpha.exr", OIIO::TypeDesc::HALF, {"Y", "A"}},
      {"grey-alpha.png", OIIO::TypeDesc::UINT16, {"Y", "A"}},
  };
  const int width = 5, height = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.channels.size());
    const bool alpha = c.channels.back() == "A";
    std::vector<float> few, rgba;
    for (int i = 0; i < width * height; ++i) {
      const float grey = (i + 1) / 16.0f;
      const float a = alpha ? 1.0f - i / 32.0f : 1.0f;
      const float v[4] = {grey, n >= 3 ? grey / 2 : grey,
                          n >= 3 ? 1.0f - grey : grey, a};
      few.insert(few.end(), v, v + (n >= 3 ? 3 : 1));
      if (alpha) few.push_back(a);
      rgba.insert(rgba.end(), v, v + 4);
    }
    const std::string ext = fs::path(c.name).extension().string();
    for (const bool all : {false, true}) {
      OIIO::ImageSpec spec(width, height, all ? 4 : n, c.type);
      if (!all) spec.channelnames = c.channels;
      spec.alpha_channel = all ? 3 : alpha ? n - 1 : -1;
      // A file without alpha comes out straight, as does this one.
      if (all && !alpha) spec.attribute("oiio:UnassociatedAlpha", 1);
      const std::string path = At(all ? "rgba" + ext : c.name);
      auto out = OIIO::ImageOutput::create(path);
      ASSERT_TRUE(out->open(path, spec)) << out->geterror();
      ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT,
                                   all ? rgba.data() : few.data()));
      ASSERT_TRUE(out->close());
      const ToolRun run = Doreza(path + " " + At((all ? "rgba-out" : "out") + ext));
      ASSERT_EQ(run.status, 0) << run.out;
    }
    EXPECT_EQ(Read<float>(At("out" + ext)).samples,
              Read<float>(At("rgba-out" + ext)).samples);
  }
}

// One subimage of a test file: its header and float samples.
struct Part {
  OIIO::ImageSpec spec;
  std::vector<float> samples;
};

void WriteParts(const std::string& path, const std::vector<Part>& parts) {
  std::vector<OIIO::ImageSpec> specs;
  for (const Part& p : parts) specs.push_back(p.spec);
  auto out = OIIO::ImageOutput::create(path);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->open(path, static_cast<int>(specs.size()), specs.data()))
      << out->geterror();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      ASSERT_TRUE(out->open(path, specs[i], OIIO::ImageOutput::AppendSubimage))
          << out->geterror();
    }
    ASSERT_TRUE(out->write_image(OIIO::TypeDesc::FLOAT,
                                 parts[i].samples.data()))
        << out->geterror();
  }
  ASSERT_TRUE(out->close());
}

// A subimage as the file stores it: header and samples in their own types.
struct OnDisk {
  OIIO::ImageSpec spec;
  std::vector<unsigned char> bytes;
};

std::vector<OnDisk> ReadStored(const std::string& path) {
  std::vector<OnDisk> parts;
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  auto in = OIIO::ImageInput::open(path, &config);
  EXPECT_TRUE(in) << path;
  for (int k = 0; in && in->seek_subimage(k, 0); ++k) {
    OnDisk s{in->spec(), {}};
    s.bytes.resize(s.spec.image_bytes(true));
    EXPECT_TRUE(in->read_image(k, 0, 0, s.spec.nchannels,
                               OIIO::TypeDesc::UNKNOWN, s.bytes.data()));
    parts.push_back(std::move(s));
  }
  return parts;
}

OIIO::ImageSpec PartSpec(int channels, OIIO::TypeDesc type, const char* name,
                         std::vector<std::string> channelNames) {
  OIIO::ImageSpec spec(3, 2, channels, type);
  spec.channelnames = std::move(channelNames);
  spec.alpha_channel = channels == 4 ? 3 : -1;
  if (name != nullptr) spec.attribute("name", name);
  return spec;
}

std::vector<float> Ramp(size_t samples, float scale) {
  std::vector<float> v(samples);
  for (size_t i = 0; i < v.size(); ++i) v[i] = scale * (i % 7 + 1) / 8.0f;
  return v;
}

// Every part of an OpenEXR and every page of a TIFF comes back: those with
// colour rendered as the first is, the others (depth) byte for byte; an
// output type that holds one picture names those it leaves out.
TEST_F(RenderCliTest, PartsAndPagesAreKept) {
  const std::vector<std::string> rgba{"R", "G", "B", "A"};
  const std::vector<float> beauty = Ramp(24, 1.0f);
  WriteParts(At("parts.exr"),
             {{PartSpec(4, OIIO::TypeDesc::HALF, "beauty", rgba), beauty},
              {PartSpec(1, OIIO::TypeDesc::FLOAT, "depth", {"Z"}),
               Ramp(6, 1000.0f)},
              {PartSpec(4, OIIO::TypeDesc::HALF, "again", rgba), beauty}});
  WriteParts(At("pages.tif"),
             {{PartSpec(4, OIIO::TypeDesc::UINT8, nullptr, rgba), beauty},
              {PartSpec(4, OIIO::TypeDesc::UINT8, nullptr, rgba),
               Ramp(24, 0.5f)}});
  // The second page alone, for what its rendering must be.
  WriteParts(At("page2.tif"),
             {{PartSpec(4, OIIO::TypeDesc::UINT8, nullptr, rgba),
               Ramp(24, 0.5f)}});

  ToolRun run = Doreza(At("parts.exr") + " " + At("out.exr"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
  {
    const std::vector<OnDisk> in = ReadStored(At("parts.exr"));
    const std::vector<OnDisk> out = ReadStored(At("out.exr"));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].spec.get_string_attribute("name"), "beauty");
    EXPECT_NE(out[0].bytes, in[0].bytes);
    EXPECT_EQ(out[1].spec.get_string_attribute("name"), "depth");
    EXPECT_EQ(out[1].spec.channelnames, std::vector<std::string>{"Z"});
    EXPECT_EQ(out[1].spec.format, OIIO::TypeDesc::FLOAT);
    EXPECT_EQ(out[1].bytes, in[1].bytes);
    // The same picture renders to the same pixels in any part.
    EXPECT_EQ(out[2].spec.get_string_attribute("name"), "again");
    EXPECT_EQ(out[2].bytes, out[0].bytes);
  }

  // Depth before the picture, in tiles as renderers store it: kept first
  // and byte for byte, the picture after it rendered as above.
  std::vector<Part> tiled{
      {PartSpec(1, OIIO::TypeDesc::FLOAT, "depth", {"Z"}), Ramp(6, 1000.0f)},
      {PartSpec(4, OIIO::TypeDesc::HALF, "beauty", rgba), beauty}};
  for (Part& p : tiled) p.spec.tile_width = p.spec.tile_height = 16;
  WriteParts(At("depth-first.exr"), tiled);
  run = Doreza(At("depth-first.exr") + " " + At("depth-first-out.exr"));
  ASSERT_EQ(run.status, 0) << run.out;
  {
    const std::vector<OnDisk> in = ReadStored(At("depth-first.exr"));
    const std::vector<OnDisk> out = ReadStored(At("depth-first-out.exr"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].spec.get_string_attribute("name"), "depth");
    EXPECT_EQ(out[0].bytes, in[0].bytes);
    EXPECT_EQ(out[1].bytes, ReadStored(At("out.exr"))[0].bytes);
  }

  ASSERT_EQ(Doreza(At("pages.tif") + " " + At("out.tif")).status, 0);
  ASSERT_EQ(Doreza(At("page2.tif") + " " + At("page2-out.tif")).status, 0);
  {
    const std::vector<OnDisk> in = ReadStored(At("pages.tif"));
    const std::vector<OnDisk> out = ReadStored(At("out.tif"));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(out[1].bytes, in[1].bytes);
    EXPECT_EQ(out[1].bytes, ReadStored(At("page2-out.tif"))[0].bytes);
    EXPECT_NE(out[1].bytes, out[0].bytes);
  }

  run = ExpectLeavesOut(At("parts.exr"), At("out.png"),
                        "part 2 'depth', part 3 'again'");
  EXPECT_EQ(ToolLines(run.out), 1) << run.out;
}

// Pages of different sizes go into one OpenEXR, whose parts must share a
// display window: each keeps its own size inside the first page's window.
TEST_F(RenderCliTest, PagesOfDifferentSizesShareOneOpenExr) {
  const std::vector<std::string> rgba{"R", "G", "B", "A"};
  OIIO::ImageSpec small = PartSpec(4, OIIO::TypeDesc::UINT8, nullptr, rgba);
  small.width = small.full_width = 2;
  small.height = small.full_height = 1;
  WriteParts(At("sizes.tif"),
             {{PartSpec(4, OIIO::TypeDesc::UINT8, nullptr, rgba),
               Ramp(24, 1.0f)},
              {small, Ramp(8, 0.5f)}});
  const ToolRun run = Doreza(At("sizes.tif") + " " + At("sizes.exr"));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<OnDisk> out = ReadStored(At("sizes.exr"));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].spec.width, 2);
  EXPECT_EQ(out[1].spec.height, 1);
  EXPECT_EQ(out[1].spec.full_width, 3);
  EXPECT_EQ(out[1].spec.full_height, 2);
}

}  // namespace
