// Drawing the header, read back from the Drawbot calls the host recorded.

#include <cmath>

#include "doreza_version.h"
#include "header_fixture.h"

namespace header_test {
namespace {

using host::App;
using updater::Step;

// Draws the header in a simulated host and checks the recorded Drawbot calls: positions, order,
// colours, fallbacks, and what is given back when a suite, a call or the updater fails. A test
// opens a panel, arranges the fakes or the host's faults, calls Draw and reads the outcome through
// the fixture's helpers and the suite log. Opening has to come before any fault is set, because it
// builds a new host and panel and drops the old ones. The After Effects and Premiere tests share
// one table of notices, so both hosts must show the same texts.
constexpr float kSignalRed = 212.0f / 255, kSignalBlue = 58.0f / 255;
// Drawbot colours run from 0 to 1, so 8-bit levels are divided by 255. The signal colour's green
// is at full level and appears as 1.0f in the checks.
constexpr float kPanelLevel = 29.0f / 255;

TEST_F(HeaderTest, WordmarkAndBaselineFollowTheFrame) {
  struct Case {
    PF_Rect frame;
    float wordmarkTop;
    float baseline;
  };
  // The wordmark is 13 high and centred, then moved down to a whole pixel: in a frame 22 high, (22
  // - 13) / 2 = 4.5 becomes 4. The baseline is 12.5 below that top, here 16.5. The frame at 30
  // shows that both are measured from the frame's top: 30 + 4 = 34. A frame lower than the
  // wordmark gives a negative top, not a clamped one.
  const Case cases[] = {
      {{0, 0, 300, 22}, 4.0f, 16.5f},
      {{0, 0, 300, 20}, 3.0f, 15.5f},  // the half pixel rounds down
      {{12, 30, 312, 52}, 34.0f, 46.5f},
      {{0, 0, 300, 13}, 0.0f, 12.5f},
      {{0, 0, 300, 10}, -2.0f, 10.5f},  // -1.5 rounds towards minus infinity
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame top " << c.frame.top
                                    << " bottom " << c.frame.bottom);
    Open(App::AfterEffects, c.frame);
    ASSERT_EQ(panel().Draw(), PF_Err_NONE);
    const Bounds mark = WordmarkBounds();
    EXPECT_FLOAT_EQ(mark.left, static_cast<float>(c.frame.left));
    EXPECT_FLOAT_EQ(mark.top, c.wordmarkTop);
    EXPECT_FLOAT_EQ(mark.bottom, c.wordmarkTop + 13.0f);  // 13 px per unit
    const std::vector<Text> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, kVersionText);
    EXPECT_FLOAT_EQ(texts[0].y, c.baseline);
    EXPECT_FLOAT_EQ(texts[0].x, mark.right + 8.0f);
  }
}

TEST_F(HeaderTest, DrawCallsComeInOrderAndEverythingGoesBack) {
  OpenAfterEffects();
  ASSERT_EQ(panel().Draw(), PF_Err_NONE);
  EXPECT_EQ(panel().lastEvent().evt_out_flags, PF_EO_HANDLED_EVENT);

  // The path calls sit between NewPath and FillPath; everything else in order.
  std::vector<std::string> outside;
  // Zero doubles as "none found yet" for first. That works because index 0 is GetSupplier, and the
  // ASSERT_GT below stops the test if no path call was seen.
  size_t first = 0, last = 0;
  const std::vector<std::string> names = Functions();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (n == "MoveTo" || n == "LineTo" || n == "BezierTo" || n == "Close") {
      if (first == 0) first = i;
      last = i;
    } else {
      outside.push_back(n);
    }
  }
  // Three brushes, the font and the path make five objects, hence five releases.
  const std::vector<std::string> expected = {
      "GetSupplier",   "GetSurface",    "GetDefaultFontSize", "NewBrush",
      "NewBrush",      "NewBrush",      "NewDefaultFont",     "NewPath",
      "FillPath",      "DrawString",    "ReleaseObject",      "ReleaseObject",
      "ReleaseObject", "ReleaseObject", "ReleaseObject"};
  EXPECT_EQ(outside, expected);
  ASSERT_GT(first, 0u);
  EXPECT_EQ(names[first - 1], "NewPath");
  EXPECT_EQ(names[first], "MoveTo");
  // NewPath and FillPath are neighbours in the list above, so with both ends checked no path call
  // can lie elsewhere.
  EXPECT_EQ(names[last + 1], "FillPath");

  // Released path, font, brush C, brush B, brush A: the reverse of creation.
  std::vector<int> made, released;
  for (const auto& call : calls()) {
    // rfind with position 0 matches only at the start, so this picks the calls that create
    // something. The new object is the last one such a call lists, while a release names its
    // object first.
    if (call.function.rfind("New", 0) == 0) made.push_back(call.objects.back());
    if (call.function == "ReleaseObject") released.push_back(call.objects[0]);
  }
  // Reading made backwards gives the expected order: objects 1 to 5 must be released as 5, 4, 3,
  // 2, 1.
  EXPECT_EQ(released, std::vector<int>(made.rbegin(), made.rend()));

  for (const auto& call : calls()) {
    // The indices follow the order of creation: the brushes are made[0] to made[2], the font
    // made[3] and the path made[4].
    if (call.function == "FillPath") {
      EXPECT_EQ(call.option, 1) << "non-zero winding";
      EXPECT_EQ(call.objects[0], made[0]) << "brush A";
      EXPECT_EQ(call.objects[1], made[4]) << "the path";
    }
    EXPECT_EQ(call.result, 0) << call.function;
  }

  // The four Drawbot suites are held for the whole draw and released in reverse. The custom UI
  // suite is held only while the drawing reference is fetched, and the app suite is acquired
  // afresh for each of the two colours.
  const std::vector<std::string> suites = {
      "acquire DRAWBOT Draw Suite 1",
      "acquire DRAWBOT Supplier Suite 1",
      "acquire DRAWBOT Surface Suite 2",
      "acquire DRAWBOT Path Suite 1",
      "acquire PF Effect Custom UI Suite 2",
      "release PF Effect Custom UI Suite 2",
      "acquire PF AE App Suite 1",
      "release PF AE App Suite 1",
      "acquire PF AE App Suite 1",
      "release PF AE App Suite 1",
      "release DRAWBOT Path Suite 1",
      "release DRAWBOT Surface Suite 2",
      "release DRAWBOT Supplier Suite 1",
      "release DRAWBOT Draw Suite 1"};
  EXPECT_EQ(hostApp().suites().Log(), suites);
  EXPECT_EQ(panel().appSuite().Asked(),
            (std::vector<PF_App_ColorType>{2, 23}));
  ExpectAllReturned();
  EXPECT_EQ(header_fakes::Calls(), std::vector<std::string>{"OnHeaderShown"});
}

TEST_F(HeaderTest, ColoursAndFontComeFromTheHost) {
  OpenAfterEffects();
  // Differs from the fallback size of 11, so a draw that ignored the host's answer would fail
  // here.
  panel().canvas().SetDefaultFontSize(13.5f);
  header_fakes::SetState(Notice(Step::UpdateAvailable, "1.3.0", "L"));
  ASSERT_EQ(panel().Draw(), PF_Err_NONE);
  // Object 1 is the first brush made, the one that fills the wordmark. Host colours have 16 bits
  // per channel, so 65535 corresponds to 1.0.
  ExpectColor(panel().canvas().Object(1)->color, host::kTextGrey.red / 65535.0f,
              host::kTextGrey.green / 65535.0f, host::kTextGrey.blue / 65535.0f);
  const std::vector<Text> texts = Texts();
  ASSERT_EQ(texts.size(), 2u);
  ExpectColor(texts[0].color, host::kDisabledTextGrey.red / 65535.0f,
              host::kDisabledTextGrey.green / 65535.0f,
              host::kDisabledTextGrey.blue / 65535.0f);
  ExpectColor(texts[1].color, kSignalRed, 1.0f, kSignalBlue);
  for (const Text& t : texts) {
    EXPECT_FLOAT_EQ(t.fontSize, 13.5f);
    EXPECT_EQ(t.truncation, 0);
    EXPECT_FLOAT_EQ(t.truncationWidth, 0.0f);
  }
}

TEST_F(HeaderTest, FallsBackWithoutHostColoursOrFontSize) {
  struct Case {
    const char* name;
    bool refuseAppSuite;
    PF_Err colorError;
  };
  // The colours can be missing in two ways: the suite can't be acquired, or it is there and its
  // call returns an error. The error 0 in the first case leaves the call itself working.
  for (const Case c : {Case{"no app suite", true, 0},
                       Case{"colour call fails", false, 7}}) {
    SCOPED_TRACE(c.name);
    OpenAfterEffects();
    if (c.refuseAppSuite) hostApp().suites().Refuse(kPFAppSuite);
    panel().appSuite().FailGetColor(c.colorError);
    // Set in both cases, so the font size has to fall back together with the colours.
    panel().canvas().faults().noDefaultFontSize = true;
    ASSERT_EQ(panel().Draw(), PF_Err_NONE);
    ExpectColor(panel().canvas().Object(1)->color, 0.8f, 0.8f, 0.8f);
    const std::vector<Text> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    ExpectColor(texts[0].color, 0.45f, 0.45f, 0.45f);
    EXPECT_FLOAT_EQ(texts[0].fontSize, 11.0f);
    // Fallback values are not a failure: the header is drawn and the event counts as handled.
    EXPECT_EQ(panel().lastEvent().evt_out_flags, PF_EO_HANDLED_EVENT);
    ExpectAllReturned();
  }
}

struct NoticeCase {
  Step step;
  std::string version;
  std::string text;  // empty: no notice
};

// The values 6 and -1 lie on either side of the known steps and must show no notice. Failed
// carries a version that its text leaves out, so 9.9.9 appearing on screen would be noticed.
const NoticeCase kNotices[] = {
    {Step::None, "1.3.0", ""},
    {Step::UpdateAvailable, "1.3.0", "Update to 1.3.0  \u203A"},
    {Step::Updated, "1.2.0", "Updated to 1.2.0  \u00B7  What's new  \u203A"},
    {Step::Downloading, "1.3.0", "Downloading 1.3.0\u2026"},
    {Step::RestartToLoad, "1.3.0", "Restart to load 1.3.0"},
    {Step::Failed, "9.9.9", "Update failed  \u00B7  Download page  \u203A"},
    {static_cast<Step>(6), "1.3.0", ""},
    {static_cast<Step>(-1), "1.3.0", ""},
};

TEST_F(HeaderTest, AeShowsVersionAndNoticeAtRight) {
  for (const NoticeCase& c : kNotices) {
    SCOPED_TRACE(c.text.empty() ? "no notice" : c.text);
    // The frame starts at 20 so that positions measured from 0 would be caught: the notice belongs
    // at 20 + 400 - 8 = 412, not 392.
    Open(App::AfterEffects, {20, 0, 420, 22});
    header_fakes::SetState(Notice(c.step, c.version, "L"));
    ASSERT_EQ(panel().Draw(), PF_Err_NONE);
    // The background is painted in Premiere Pro only.
    EXPECT_EQ(Count("PaintRect"), 0);
    const float versionX = WordmarkBounds().right + 8.0f;
    const std::vector<Text> texts = Texts();
    ASSERT_EQ(texts.size(), c.text.empty() ? 1u : 2u);
    EXPECT_EQ(texts[0].text, kVersionText);
    EXPECT_FLOAT_EQ(texts[0].x, versionX);
    EXPECT_EQ(texts[0].alignment, 0);
    if (c.text.empty()) continue;
    EXPECT_EQ(texts[1].text, c.text);
    EXPECT_FLOAT_EQ(texts[1].x, 20.0f + 400.0f - 8.0f);
    EXPECT_FLOAT_EQ(texts[1].y, 16.5f);
    EXPECT_EQ(texts[1].alignment, 2);
    ExpectColor(texts[1].color, kSignalRed, 1.0f, kSignalBlue);
  }
}

TEST_F(HeaderTest, PremiereShowsTheNoticeInPlaceOfTheVersion) {
  for (const NoticeCase& c : kNotices) {
    SCOPED_TRACE(c.text.empty() ? "no notice" : c.text);
    OpenPremiere();
    header_fakes::SetState(Notice(c.step, c.version, "L"));
    ASSERT_EQ(panel().Draw(), PF_Err_NONE);

    // The whole control area on the Premiere Pro panel grey, first of all.
    const auto& paint = calls().at(2);
    // Calls 0 and 1 fetch the supplier and the surface, so index 2 is the first call that can
    // draw.
    ASSERT_EQ(paint.function, "PaintRect");
    // Red, green, blue and alpha come first, then the area: from 0, 0 across 440 by 22.
    EXPECT_EQ(paint.numbers, (std::vector<float>{kPanelLevel, kPanelLevel,
                                                 kPanelLevel, 1, 0, 0, 440,
                                                 22}));
    const float afterWordmark = WordmarkBounds().right;
    const std::vector<Text> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    if (c.text.empty()) {
      EXPECT_EQ(texts[0].text, kVersionText);
      EXPECT_FLOAT_EQ(texts[0].x, afterWordmark + 8.0f);
      continue;
    }
    EXPECT_EQ(texts[0].text, c.text);
    // The notice stands 10 pixels after the wordmark, where the version has 8.
    EXPECT_FLOAT_EQ(texts[0].x, afterWordmark + 10.0f);
    EXPECT_FLOAT_EQ(texts[0].y, 16.5f);
    EXPECT_EQ(texts[0].alignment, 0);
    ExpectColor(texts[0].color, kSignalRed, 1.0f, kSignalBlue);
  }
}

TEST_F(HeaderTest, NothingDrawnWithoutADrawbotSuite) {
  // Refuse and AnswerNull work on a name together with a version, so each suite is listed with the
  // version the header asks for.
  const std::pair<const char*, int32_t> drawbot[] = {
      {kDRAWBOT_DrawSuite, 1},
      {kDRAWBOT_SupplierSuite, 1},
      {kDRAWBOT_SurfaceSuite, 2},
      {kDRAWBOT_PathSuite, 1}};
  // Refused, or "acquired" with no suite by a faulty host.
  for (const auto& [name, version] : drawbot) {
    for (const bool null : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (null ? ", null" : ""));
      header_fakes::Reset();
      OpenAfterEffects();
      if (null) {
        hostApp().suites().AnswerNull(name, version);
      } else {
        hostApp().suites().Refuse(name, version);
      }
      // A missing suite is not reported as an error. The header stays undrawn and the event
      // unhandled, which the flags of 0 below check.
      EXPECT_EQ(panel().Draw(), PF_Err_NONE);
      EXPECT_TRUE(calls().empty());
      EXPECT_EQ(panel().lastEvent().evt_out_flags, 0);
      // Suites acquired before the missing one must still be released: with the path suite
      // refused, that means draw, supplier and surface.
      ExpectAllReturned();
      // The updater still hears of the draw, before anything else.
      EXPECT_EQ(header_fakes::Calls(),
                std::vector<std::string>{"OnHeaderShown"});
    }
  }
}

TEST_F(HeaderTest, DrawingReferenceFromEitherCustomUiSuite) {
  struct Case {
    const char* name;
    bool refuseV2, refuseV1;
    PF_Err refError;
    bool nullRef;
    bool drawn;
    std::vector<std::string> customUiLog;
  };
  const std::vector<std::string> v2Only = {
      "acquire PF Effect Custom UI Suite 2",
      "release PF Effect Custom UI Suite 2"};
  // Version 1 is asked only when the host has no version 2, never when
  // version 2's answer was no reference.
  const Case cases[] = {
      {"version 2", false, false, 0, false, true, v2Only},
      {"version 1 when 2 is missing", true, false, 0, false, true,
       {"refuse PF Effect Custom UI Suite 2",
        "acquire PF Effect Custom UI Suite 1",
        "release PF Effect Custom UI Suite 1"}},
      {"neither version", true, true, 0, false, false,
       {"refuse PF Effect Custom UI Suite 2",
        "refuse PF Effect Custom UI Suite 1"}},
      {"reference call fails", false, false, 9, false, false, v2Only},
      {"null reference", false, false, 0, true, false, v2Only},
  };
  // Each case opens a new host, so refusals and reference faults don't carry over to the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenAfterEffects();
    if (c.refuseV2) hostApp().suites().Refuse(kPFEffectCustomUISuite, 2);
    if (c.refuseV1) hostApp().suites().Refuse(kPFEffectCustomUISuite, 1);
    panel().context().drawingRefError = c.refError;
    panel().context().nullDrawingRef = c.nullRef;
    EXPECT_EQ(panel().Draw(), PF_Err_NONE);
    EXPECT_EQ(Texts().size(), c.drawn ? 1u : 0u);
    EXPECT_EQ(panel().lastEvent().evt_out_flags,
              c.drawn ? PF_EO_HANDLED_EVENT : 0);
    // Only the custom UI lines are compared, which keeps the table free of the other suites'
    // entries. The release is expected even where the reference call fails or answers null.
    std::vector<std::string> customUi;
    for (const std::string& line : hostApp().suites().Log()) {
      if (line.find("Custom UI") != std::string::npos) customUi.push_back(line);
    }
    EXPECT_EQ(customUi, c.customUiLog);
    ExpectAllReturned();
  }
}

TEST_F(HeaderTest, SupplierOrSurfaceErrorIsTheResult) {
  for (const bool supplier : {true, false}) {
    SCOPED_TRACE(supplier ? "GetSupplier" : "GetSurface");
    OpenAfterEffects();
    (supplier ? panel().canvas().faults().getSupplier
              : panel().canvas().faults().getSurface) = 41;
    // The host's own error number must come back unchanged, in contrast to a missing suite, which
    // gives PF_Err_NONE.
    EXPECT_EQ(panel().Draw(), 41);
    // The failing call is the last one recorded: no object exists yet, so there is nothing to draw
    // with or release.
    EXPECT_EQ(Functions().back(), supplier ? "GetSupplier" : "GetSurface");
    EXPECT_EQ(panel().lastEvent().evt_out_flags, 0);
    ExpectAllReturned();
  }
}

TEST_F(HeaderTest, AnExceptionMidDrawStillGivesEverythingBack) {
  OpenAfterEffects();
  // The draw reads the updater's state through the call that throws here. The exception must not
  // reach the host, so it has to come out as an error code.
  header_fakes::ThrowFromCurrent(true);
  EXPECT_EQ(panel().Draw(), PF_Err_INTERNAL_STRUCT_DAMAGED);
  // It was thrown after the wordmark was filled, with every object made.
  EXPECT_EQ(Count("FillPath"), 1);
  EXPECT_EQ(panel().lastEvent().evt_out_flags, 0);
  ExpectAllReturned();
}

TEST_F(HeaderTest, EventsOutsideTheHeaderAreasAreLeftAlone) {
  OpenAfterEffects();
  // Zeroed, so a flag or cursor that the effect wrote would show in the checks below.
  PF_EventExtra extra{};
  extra.contextH = panel().context().Handle();
  // Index 1 is the header's own parameter, so only the event type and the area can rule these
  // events out.
  extra.effect_win.index = 1;
  extra.effect_win.current_frame = {0, 0, 300, 22};
  struct Case {
    PF_EventType type;
    PF_EffectArea area;
  };
  for (const Case c : {Case{PF_Event_DRAW, PF_EA_NONE},
                       Case{PF_Event_DO_CLICK, 3},
                       Case{PF_Event_ADJUST_CURSOR, PF_EA_NONE},
                       Case{PF_Event_KEYDOWN, PF_EA_PARAM_TITLE},
                       Case{PF_Event_IDLE, PF_EA_CONTROL}}) {
    extra.e_type = c.type;
    extra.effect_win.area = c.area;
    // Clears the flags of the global set-up, which would otherwise make the comparison with 0
    // below fail.
    hostApp().ResetOutData();
    EXPECT_EQ(hostApp().Send(PF_Cmd_EVENT, nullptr, nullptr, &extra),
              PF_Err_NONE);
    EXPECT_EQ(extra.evt_out_flags, 0);
    EXPECT_EQ(extra.u.adjust_cursor.set_cursor, 0);
    EXPECT_EQ(hostApp().outData().out_flags, 0);
  }
  // Checked once after all the events: none may have acquired a suite or told the updater that the
  // header was shown.
  EXPECT_TRUE(hostApp().suites().Log().empty());
  EXPECT_TRUE(header_fakes::Calls().empty());
}

}  // namespace
}  // namespace header_test
