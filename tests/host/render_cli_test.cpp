// doreza render as a user runs it: real files in each alpha convention,
// sequences, and every way a run can be refused without writing anything.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AE_Effect.h"
#include "render/render_rows.h"
#include "render/settings.h"
#include "tests/host/render_cli_fixture.h"

namespace {

using namespace rendercli;

// Straight 8-bit PNG in Premiere Pro's 8-bit format: the file's pixels are
// the host's, so the result is the kernel's own, bit for bit.
TEST_F(RenderCliTest, Premiere8PngIsTheKernelsExactly) {
  Picture<uint8_t> in{37, 11, {}};
  std::mt19937 rng(5);
  for (int i = 0; i < in.width * in.height * 4; ++i) {
    in.samples.push_back(static_cast<uint8_t>(rng()));
  }
  for (int i = 0; i < 4; ++i) in.samples[i] = i == 3 ? 0 : 200;  // hidden colour
  Write(At("in.png"), in, OIIO::TypeDesc::UINT8, Stored::Straight);

  const ToolRun run = DorezaProcess(
      At("in.png") + " " + At("out.png") +
      " --host premiere --background white --black-level 20 --softness 180");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find(At("out.png")), std::string::npos) << run.out;

  // The kernel on the same pixels, in Premiere's BGRA order.
  std::vector<doreza::PrPixel8> src, dst(in.width * in.height);
  for (size_t i = 0; i < in.samples.size(); i += 4) {
    src.push_back({in.samples[i + 2], in.samples[i + 1], in.samples[i],
                   in.samples[i + 3]});
  }
  PF_LayerDef srcDef{}, dstDef{};
  srcDef.data = reinterpret_cast<PF_PixelPtr>(src.data());
  dstDef.data = reinterpret_cast<PF_PixelPtr>(dst.data());
  srcDef.rowbytes = dstDef.rowbytes = in.width * 4;
  srcDef.width = dstDef.width = in.width;
  srcDef.height = dstDef.height = in.height;
  doreza::Settings settings;
  settings.whiteBackground = true;
  settings.blackLevel = 20.0f / 255.0f;
  settings.softness = 180.0f / 255.0f;
  doreza::RenderRows<doreza::PrPixel8>(&srcDef, &dstDef, 0, in.height,
                                       in.width, settings);

  const Picture<uint8_t> out = Read<uint8_t>(At("out.png"));
  ASSERT_EQ(out.samples.size(), in.samples.size());
  size_t differing = 0;
  for (size_t p = 0; p < dst.size(); ++p) {
    const uint8_t* o = &out.samples[p * 4];
    differing += o[0] != dst[p].red || o[1] != dst[p].green ||
                 o[2] != dst[p].blue || o[3] != dst[p].alpha;
  }
  EXPECT_EQ(differing, 0u);
}

// A half-transparent grey on black, straight (128, 128, 128, alpha 128) or
// premultiplied (64, 64, 64, alpha 128), comes out as white at quarter
// alpha: straight (255, 255, 255, 64), premultiplied (64, 64, 64, 64),
// whichever convention the file and the host use.
TEST_F(RenderCliTest, EachConventionPairGivesTheSamePicture) {
  struct Case {
    const char* in;
    Stored inAlpha;
    const char* host;
    const char* out;
    std::vector<uint8_t> expected;
    bool associatedOut;
  };
  const std::vector<uint8_t> straight{255, 255, 255, 64};
  const std::vector<uint8_t> premultiplied{64, 64, 64, 64};
  const Case cases[] = {
      {"in.png", Stored::Straight, "ae", "out.png", straight, false},
      {"in.png", Stored::Straight, "premiere", "out.png", straight, false},
      {"in.tif", Stored::Associated, "ae", "out.tif", premultiplied, true},
      {"in.tif", Stored::Associated, "premiere", "out.tif", premultiplied,
       true},
      {"in.tif", Stored::Straight, "ae", "out.tif", straight, false},
      {"in.tif", Stored::Associated, "ae", "out.png", straight, false},
      {"in.png", Stored::Straight, "premiere", "out.tga", straight, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in) + " via " + c.host + " to " + c.out);
    fs::remove(At(c.in));
    fs::remove(At(c.out));
    const std::vector<uint8_t> grey =
        c.inAlpha == Stored::Straight ? std::vector<uint8_t>{128, 128, 128, 128}
                                      : std::vector<uint8_t>{64, 64, 64, 128};
    Write(At(c.in), Uniform<uint8_t>(3, 2, grey), OIIO::TypeDesc::UINT8,
          c.inAlpha);
    const ToolRun run = Doreza(At(c.in) + " " + At(c.out) + " --host " + c.host);
    ASSERT_EQ(run.status, 0) << run.out;
    int associated = -1;
    const auto out = Read<uint8_t>(At(c.out), &associated);
    EXPECT_EQ(out.samples, Uniform<uint8_t>(3, 2, c.expected).samples);
    if (fs::path(c.out).extension() == ".tif") {
      EXPECT_EQ(associated, c.associatedOut);
    }
  }
}

// OpenEXR is premultiplied float: straight 0.5 grey at alpha 0.5 stored as
// 0.25, rendered in After Effects 16-bit and Premiere Pro 32f.
TEST_F(RenderCliTest, OpenExrStaysPremultipliedInBothHosts) {
  Write(At("in.exr"), Uniform<float>(2, 2, {0.25f, 0.25f, 0.25f, 0.5f}),
        OIIO::TypeDesc::HALF, Stored::Associated);
  for (const char* host : {"ae", "premiere"}) {
    SCOPED_TRACE(host);
    const ToolRun run =
        Doreza(At("in.exr") + " " + At("out.exr") + " --host " + host);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Read<float>(At("out.exr")).samples,
              Uniform<float>(2, 2, {0.25f, 0.25f, 0.25f, 0.25f}).samples);
  }
}

// 16-bit files meet After Effects' 0..32768 in integer arithmetic:
// v -> (v * 32768 + 32767) / 65535 -> (a * 65535 + 16384) / 32768. With
// softness 0 an opaque pixel comes back as the host saw it.
TEST_F(RenderCliTest, SixteenBitFilesUseTheIntegerScaling) {
  struct Value {
    uint16_t file, back;
  };
  const Value values[] = {{65535, 65535}, {2, 2}, {12345, 12346},
                          {40000, 39999}, {1, 2}, {0, 0}};
  Picture<uint16_t> in{static_cast<int>(std::size(values)), 1, {}};
  for (const Value& v : values) {
    in.samples.insert(in.samples.end(), {v.file, 65535, v.file, 65535});
  }
  Write(At("in.png"), in, OIIO::TypeDesc::UINT16, Stored::Straight);
  const ToolRun run = Doreza(At("in.png") + " " + At("out.png") +
                             " --host ae --softness 0");
  ASSERT_EQ(run.status, 0) << run.out;
  const auto out = Read<uint16_t>(At("out.png"));
  ASSERT_EQ(out.samples.size(), in.samples.size());
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(out.samples[i * 4], values[i].back) << values[i].file;
    EXPECT_EQ(out.samples[i * 4 + 1], 65535);
  }
}

TEST_F(RenderCliTest, SequenceRendersEachFrameInOrder) {
  for (int frame = 1; frame <= 3; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "in.%04d.png", frame);
    const uint8_t v = static_cast<uint8_t>(frame * 60);
    Write(At(name), Uniform<uint8_t>(4, 3, {v, v, v, 255}),
          OIIO::TypeDesc::UINT8, Stored::Straight);
  }
  const ToolRun run = DorezaProcess(At("in.####.png") + " " +
                                    At("out.%04d.png") +
                                    " --frames 1-3 --host premiere");
  ASSERT_EQ(run.status, 0) << run.out;
  for (int frame = 1; frame <= 3; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "out.%04d.png", frame);
    // Opaque grey v on black: alpha v, colour white.
    const uint8_t v = static_cast<uint8_t>(frame * 60);
    EXPECT_EQ(Read<uint8_t>(At(name)).samples,
              Uniform<uint8_t>(4, 3, {255, 255, 255, v}).samples)
        << name;
  }
  EXPECT_EQ(Files().size(), 6u);  // no partial files left behind
}

TEST_F(RenderCliTest, SequenceRendersFramesThatExist) {
  // Frames 2, 3 and 10: a gap, and a number wider than nothing pads.
  for (const char* name : {"in.02.png", "in.03.png", "in.10.png"}) {
    Write(At(name), Uniform<uint8_t>(2, 2, {120, 120, 120, 255}),
          OIIO::TypeDesc::UINT8, Stored::Straight);
  }
  // Not frames of in.##.png: another width, another name.
  for (const char* name : {"in.4.png", "in.004.png", "other.05.png"}) {
    Write(At(name), Uniform<uint8_t>(2, 2, {0, 0, 0, 255}),
          OIIO::TypeDesc::UINT8, Stored::Straight);
  }
  const ToolRun run = Doreza(At("in.##.png") + " " + At("out.##.png"));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("found 3 frames"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("2-3, 10"), std::string::npos) << run.out;
  // Written in order: the progress lines name the frames as they go.
  const size_t second = run.out.find("out.02.png");
  const size_t third = run.out.find("out.03.png");
  const size_t tenth = run.out.find("out.10.png");
  EXPECT_LT(second, third);
  EXPECT_LT(third, tenth);
  EXPECT_NE(tenth, std::string::npos) << run.out;
  EXPECT_EQ(Files(), (std::vector<std::string>{
                         "in.004.png", "in.02.png", "in.03.png", "in.10.png",
                         "in.4.png", "other.05.png", "out.02.png",
                         "out.03.png", "out.10.png"}));
}

TEST_F(RenderCliTest, BadRunsWriteNothingAndSayWhy) {
  Write(At("good.png"), Uniform<uint8_t>(2, 2, {90, 90, 90, 255}),
        OIIO::TypeDesc::UINT8, Stored::Straight);
  {
    std::ofstream(At("text.png")) << "not an image\n";
    std::ifstream good(At("good.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(good)), {});
    std::ofstream(At("cut.png"), std::ios::binary)
        << bytes.substr(0, bytes.size() / 2);
    std::ofstream(At("kept.png")) << "an earlier result";
  }
  ASSERT_EQ(mkfifo(At("pipe.png").c_str(), 0600), 0);
  const std::string good = At("good.png");
  struct Case {
    std::string args, mentions;
  };
  const Case cases[] = {
      {At("missing.png") + " " + At("o.png"), "missing.png"},
      {At("text.png") + " " + At("o.png"), "text.png"},
      {At("cut.png") + " " + At("o.png"), "cut.png"},
      {At("cut.png") + " " + At("kept.png"), "cut.png"},
      {good + " " + At("o.xyz"), "o.xyz"},
      {good + " " + At("o.jpg"), "JPEG"},
      {good + " " + At("nowhere/o.png"), "nowhere"},
      {good + " " + At("o.png") + " --softness 300", "--softness"},
      {good + " " + At("o.png") + " --softness abc", "--softness"},
      {good + " " + At("o.png") + " --black-level -1", "--black-level"},
      {good + " " + At("o.png") + " --black-level 1e400", "--black-level"},
      {good + " " + At("o.png") + " --remove-matting yes", "--remove-matting"},
      {good + " " + At("o.png") + " --background grey", "--background"},
      {good + " " + At("o.png") + " --host ae --depth 32f", "8 and 16"},
      {good + " " + At("o.png") + " --host premiere --depth 16", "8 and 32f"},
      {good + " " + At("o.png") + " --host nuke", "--host"},
      {good + " " + At("o.png") + " --frames 3-1", "--frames"},
      {good + " " + At("o.png") + " --frames 1-3", "--frames"},
      {good + " " + At("o.png") + " --bogus 1", "--bogus"},
      {good + " " + At("o.png") + " --softness", "--softness"},
      {good + " " + At("o.png") + " --softness 1 --softness 2", "--softness"},
      {good, "OUTPUT"},
      {good + " " + At("o.####.png"), "o.####.png"},
      {At("in.####.png") + " " + At("o.png"), "OUTPUT"},
      {At("in.####.png") + " " + At("o.####.png"), "in.####.png"},
      // Read for ever, were they opened as files are.
      {"/dev/zero " + At("o.png"), "'/dev/zero': is a device, not a file"},
      {At("pipe.png") + " " + At("o.png"), "is a FIFO"},
      // Refused before a billion jobs are made.
      {At("in.####.png") + " " + At("o.####.png") + " --frames 0-999999999",
       "beyond 9999"},
      {At("in.%d.png") + " " + At("o.%d.png") + " --frames 0-999999999",
       "of which 0 exist"},
      {good + " " + At("o.png") + " --max-pixels 18446744073709551615",
       "--max-pixels takes at most"},
      // A name with a newline stays on the message's one line.
      {good + " '" + At("new\nline") + "/o.png'", "new\\nline"},
  };
  const std::vector<std::string> before = Files();
  // In process, but for a missing input and an unknown option, run from a
  // shell as a user runs them: the status and the one line reach it.
  const auto asProcess = [&](const Case& c) {
    return &c == &cases[0] || c.mentions == "--bogus";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ToolRun run = asProcess(c) ? DorezaProcess(c.args) : Doreza(c.args);
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.out.find(c.mentions), std::string::npos) << run.out;
    // The libraries may say more on stderr; we say it in one line.
    EXPECT_EQ(ToolLines(run.out), 1) << run.out;
    if (run.out.find("new\\nline") != std::string::npos) {
      EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
    }
    EXPECT_EQ(Files(), before);
  }
  std::ifstream kept(At("kept.png"));
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "an earlier result");
}

}  // namespace
