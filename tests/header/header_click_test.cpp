// Clicks and the cursor: which clicks hit the notice, what each notice and
// menu entry does, and that every click is handled and asks for a redraw.

#include <cmath>

#include "build_values.h"
#include "doreza_version.h"
#include "header_fixture.h"

namespace header_test {
namespace {

using host::App;
using updater::Step;
using Calls = std::vector<std::string>;

// Sends clicks and cursor events to a header panel in a simulated host, then compares the calls
// that the fake updater and platform recorded. A test opens a panel, gives the fakes a state,
// clicks through ClickAt and checks the whole call list, so an extra or misplaced call fails too.
// The fakes are shared by all cases of a loop, which is why loops reset them before setting a
// state. ClickAt needs an open panel, because it compares against the flags left by the effect's
// set-up.
class HeaderClickTest : public HeaderTest {
 protected:
  // Clicks at x and checks the answer every click gets: handled, and a
  // redraw asked for on top of the flags the effect already had.
  void ClickAt(A_long x) {
    // An earlier click may have left the redraw flag set. It is masked out so that it can't
    // satisfy the non-zero check below on its own.
    const PF_OutFlags before =
        hostApp().outData().out_flags & ~PF_OutFlag_REFRESH_UI;
    // With no other flag set, the comparison below couldn't tell adding the redraw flag from
    // overwriting the whole field.
    ASSERT_NE(before, 0) << "the global set-up's flags";
    EXPECT_EQ(panel().Click(x), PF_Err_NONE);
    EXPECT_EQ(panel().lastEvent().evt_out_flags, PF_EO_HANDLED_EVENT);
    EXPECT_EQ(hostApp().outData().out_flags, before | PF_OutFlag_REFRESH_UI);
    EXPECT_TRUE(calls().empty()) << "a click draws nothing itself";
  }
};

// The share is of the frame's width wherever the frame starts.
TEST_F(HeaderClickTest, AeNoticeIsTheRightFortyFivePercent) {
  struct Case {
    A_long left;  // the frame is 300 wide from here
    A_long x;
    Calls expected;
  };
  // 45 % of 300 is 135, so the notice starts at 300 - 135 = 165 from the left edge: 164 opens the
  // menu, 165 updates. The frames at 100 move that edge to 265; a hit test that ignored the
  // frame's start would take 264 for the notice.
  const Case cases[] = {
      {0, 0, {"ShowMenu"}},
      {0, 164, {"ShowMenu"}},
      {0, 165, {"StartUpdate"}},
      {0, 299, {"StartUpdate"}},
      {0, 5000, {"StartUpdate"}},  // there is no test of the far end
      {100, 264, {"ShowMenu"}},
      {100, 265, {"StartUpdate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "left " << c.left << " x " << c.x);
    header_fakes::Reset();
    header_fakes::SetState(Notice(Step::UpdateAvailable, "1.3.0", "L"));
    Open(App::AfterEffects, {c.left, 0, c.left + 300, host::kTitleRowHeight});
    ClickAt(c.x);
    EXPECT_EQ(header_fakes::Calls(), c.expected);
  }
}

TEST_F(HeaderClickTest, PremiereNoticeStartsFourPixelsEarly) {
  OpenPremiere();
  header_fakes::SetState(Notice(Step::UpdateAvailable, "1.3.0", "L"));
  ASSERT_EQ(panel().Draw(), PF_Err_NONE);
  const std::vector<Text> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  // The edge is taken from the drawn text, so the test holds for any wordmark width. Clicks come
  // in whole pixels, hence the rounding up: text at 90.5 would give an edge at 86.5 and 87 as the
  // first pixel inside.
  const float regionStart = texts[0].x - 4.0f;
  const auto firstIn = static_cast<A_long>(std::ceil(regionStart));

  struct Case {
    A_long x;
    Calls expected;
  };
  const Case cases[] = {
      {firstIn - 1, {"ShowMenu"}},
      {firstIn, {"StartUpdate"}},
      {439, {"StartUpdate"}},
      {10, {"ShowMenu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x);
    // The panel stays open over the cases, but the recorded calls must go: the Draw above has
    // already added OnHeaderShown.
    header_fakes::Reset();
    header_fakes::SetState(Notice(Step::UpdateAvailable, "1.3.0", "L"));
    ClickAt(c.x);
    EXPECT_EQ(header_fakes::Calls(), c.expected);
  }
}

TEST_F(HeaderClickTest, WithoutANoticeEveryClickOpensTheMenu) {
  for (const App app : {App::AfterEffects, App::Premiere}) {
    // Step 9 checks that an unknown value behaves like None.
    for (const Step step : {Step::None, static_cast<Step>(9)}) {
      header_fakes::Reset();
      header_fakes::SetState(Notice(step, "1.3.0", "L"));
      app == App::Premiere ? OpenPremiere() : OpenAfterEffects(300);
      // The last pixel of each header, where a notice would take the click if there were one.
      ClickAt(app == App::Premiere ? 439 : 299);
      EXPECT_EQ(header_fakes::Calls(), Calls{"ShowMenu"});
    }
  }
}

TEST_F(HeaderClickTest, NoticeActionsPerStep) {
  struct Case {
    Step step;
    Calls expected;
  };
  // The lists are compared in order, so an Updated notice must be dismissed before its link opens.
  // Empty lists mean that the click is swallowed: it doesn't fall through to the menu, yet ClickAt
  // still expects it to be handled.
  const Case cases[] = {
      {Step::UpdateAvailable, {"StartUpdate"}},
      {Step::Updated,
       {"DismissUpdatedNotice", "OpenUrl(https://site/notice-link)"}},
      {Step::Downloading, {}},
      {Step::RestartToLoad, {}},
      {Step::Failed, {"OpenUrl(https://site/notice-link)"}},
  };
  for (const App app : {App::AfterEffects, App::Premiere}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "step " << static_cast<int>(c.step)
                                      << (app == App::Premiere ? " Premiere"
                                                               : " AE"));
      header_fakes::Reset();
      header_fakes::SetState(
          Notice(c.step, "1.3.0", "https://site/notice-link"));
      app == App::Premiere ? OpenPremiere() : OpenAfterEffects(300);
      ClickAt(app == App::Premiere ? 400 : 250);
      EXPECT_EQ(header_fakes::Calls(), c.expected);
    }
  }
}

TEST_F(HeaderClickTest, UpdatedNoticeIsGoneAtTheRedraw) {
  OpenAfterEffects(300);
  header_fakes::SetState(
      Notice(Step::Updated, "1.2.0", "https://site/notice-link"));
  ASSERT_EQ(panel().Draw(), PF_Err_NONE);
  ASSERT_EQ(Texts().size(), 2u);
  // 290 lies past the notice's edge at 165. The click dismisses the notice, so the next draw must
  // find no notice state and show the version alone.
  ClickAt(290);
  ASSERT_EQ(panel().Draw(), PF_Err_NONE);
  const std::vector<Text> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, kVersionText);
}

TEST_F(HeaderClickTest, TheActionFollowsTheSecondLookAtTheState) {
  OpenAfterEffects(300);
  // A finished background step between the two looks: the first says an
  // update is available, the second that the download failed.
  const updater::State failed =
      Notice(Step::Failed, "1.3.0", "https://site/download#doreza");
  // The first state makes the click a hit, the later ones choose the action. Acting on the first
  // would record StartUpdate, and its link "L" differs so that a stale link would show as well.
  header_fakes::QueueStates(
      {Notice(Step::UpdateAvailable, "1.3.0", "L"), failed, failed});
  ClickAt(290);
  EXPECT_EQ(header_fakes::Calls(),
            Calls{"OpenUrl(https://site/download#doreza)"});
  EXPECT_EQ(header_fakes::CurrentCalls(), 3);
}

TEST_F(HeaderClickTest, MenuEntriesAndTheirActions) {
  const std::string site = kSiteHost;
  struct Case {
    int choice;
    Calls expected;
  };
  // The choice is an index into the four entries, so 4 is one past the end. Like -1 and the
  // separator, it must do nothing after the menu closes.
  const Case cases[] = {
      {0, {"ShowMenu", "SetAutoCheck(false)"}},
      {1, {"ShowMenu", "CheckNowInteractive"}},
      {2, {"ShowMenu"}},  // the separator
      {3, {"ShowMenu", "OpenUrl(https://" + site + "/doreza)"}},
      {-1, {"ShowMenu"}},  // dismissed
      {4, {"ShowMenu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "choice " << c.choice);
    header_fakes::Reset();
    header_fakes::SetMenuChoice(c.choice);
    OpenAfterEffects(300);
    ClickAt(10);
    EXPECT_EQ(header_fakes::Calls(), c.expected);
    // The menu is recorded as it was shown, before the choice takes effect. The check mark is
    // therefore expected even for choice 0, which then switches the setting off.
    const auto menus = header_fakes::Menus();
    ASSERT_EQ(menus.size(), 1u);
    const auto& items = menus[0];
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].title, "Check for Updates Automatically");
    EXPECT_TRUE(items[0].checkMark);
    EXPECT_EQ(items[1].title, "Check for Updates Now");
    EXPECT_FALSE(items[1].checkMark);
    EXPECT_EQ(items[2].title, "");
    EXPECT_FALSE(items[2].checkMark);
    EXPECT_EQ(items[3].title, "Open " + site);
    EXPECT_FALSE(items[3].checkMark);
  }
}

TEST_F(HeaderClickTest, AutomaticCheckEntryToggles) {
  OpenPremiere();
  header_fakes::SetMenuChoice(0);
  ClickAt(5);
  ClickAt(5);
  // There is no reset between the two clicks, so the second starts from the setting the first one
  // left: on, off, on again.
  EXPECT_EQ(header_fakes::Calls(),
            (Calls{"ShowMenu", "SetAutoCheck(false)", "ShowMenu",
                   "SetAutoCheck(true)"}));
  const auto menus = header_fakes::Menus();
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_TRUE(menus[0][0].checkMark);
  EXPECT_FALSE(menus[1][0].checkMark);
}

TEST_F(HeaderClickTest, CursorIsTheFingerPointerAnywhere) {
  for (const Step step : {Step::None, Step::UpdateAvailable}) {
    header_fakes::Reset();
    header_fakes::SetState(Notice(step, "1.3.0", "L"));
    for (const App app : {App::AfterEffects, App::Premiere}) {
      app == App::Premiere ? OpenPremiere() : OpenAfterEffects(300);
      // 299 would fall on the After Effects notice and 0 outside it; the pointer must be the same
      // in both.
      for (const A_long x : {0, 20, 150, 299}) {
        SCOPED_TRACE(testing::Message() << "x " << x);
        EXPECT_EQ(panel().Cursor(x), PF_Err_NONE);
        EXPECT_EQ(panel().lastEvent().u.adjust_cursor.set_cursor, 23);
        EXPECT_EQ(panel().lastEvent().evt_out_flags, PF_EO_HANDLED_EVENT);
      }
      // Open cleared the log, so an empty one means that setting the cursor acquired no suite.
      EXPECT_TRUE(hostApp().suites().Log().empty());
    }
  }
  EXPECT_TRUE(header_fakes::Calls().empty());
}

}  // namespace
}  // namespace header_test
