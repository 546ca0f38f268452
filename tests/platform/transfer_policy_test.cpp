// The transfer policy driven by event sequences in the orders libcurl and
// NSURLSession deliver them, late and out-of-order ones included: what is
// accepted, what is cancelled, and that no file is placed once the caller
// has stopped waiting.
#include "platform/common/transfer_policy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::common::DownloadRules;
using platform::common::IsHttpsAddress;
using platform::common::PageRules;
using platform::common::TransferPolicy;
using platform::common::TransferRules;
using namespace std::chrono_literals;

// One event from the client, or the caller's wait running out.
struct Event {
  enum Kind {
    kRedirect,
    kResponse,
    kData,
    kClaim,
    kPlaced,
    kFinished,
    kWaitEnds
  };
  Kind kind;
  std::string text;    // redirect target, or body bytes
  int64_t number = 0;  // status, byte count or file size
  int64_t announced = -1;
  // For kPlaced whether the move worked, for kFinished whether the transfer completed.
  bool ok = true;
};

Event Redirect(const std::string& to) { return {Event::kRedirect, to, 0}; }
Event Response(long status, int64_t announced = -1) {
  return {Event::kResponse, "", status, announced};
}
Event Data(const std::string& bytes) {
  return {Event::kData, bytes, static_cast<int64_t>(bytes.size())};
}
// Leaves `text` empty, which tells Play to make up `count` bytes of 'x'; only the amount matters
// to such an event.
Event Bytes(int64_t count) { return {Event::kData, "", count}; }
Event Claim(int64_t fileSize) { return {Event::kClaim, "", fileSize}; }
Event Placed(bool moved) { return {Event::kPlaced, "", 0, -1, moved}; }
Event Finished(bool completed) {
  return {Event::kFinished, "", 0, -1, completed};
}
Event WaitEnds() { return {Event::kWaitEnds, ""}; }

constexpr auto kShortWait = 500ms;

struct Outcome {
  // A '|' marks the point where the caller's wait ended: "++|." is two accepted calls, the end of
  // the wait, then a call without an answer.
  std::string answers;  // per event: '+' go on, '-' cancel, '.' no answer
  bool success = false;
  std::string body;
};

// Plays the events against a policy; the caller's Await runs at WaitEnds
// (after the wait limit has passed) or after the last event.
Outcome Play(TransferRules rules, const std::vector<Event>& events) {
  bool waitEnds = false;
  // Looks ahead for a WaitEnds, because the limit has to be in the rules before the policy is
  // built from them.
  for (const Event& e : events)
    waitEnds = waitEnds || e.kind == Event::kWaitEnds;
  if (waitEnds) rules.waitLimit = kShortWait;
  TransferPolicy policy(rules);
  Outcome outcome;
  bool awaited = false;
  auto answer = [&](bool go) { outcome.answers += go ? '+' : '-'; };
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::kRedirect:
        answer(policy.Redirect(e.text));
        break;
      case Event::kResponse:
        answer(policy.Response(e.number, e.announced));
        break;
      case Event::kData:
        if (e.text.empty()) {
          const std::string bytes(static_cast<size_t>(e.number), 'x');
          answer(policy.Data(bytes.data(), bytes.size()));
        } else {
          answer(policy.Data(e.text.data(), e.text.size()));
        }
        break;
      case Event::kClaim:
        answer(policy.ClaimPlacement(e.number));
        break;
      case Event::kPlaced:
        policy.Placed(e.ok);
        outcome.answers += '.';
        break;
      case Event::kFinished:
        policy.Finished(e.ok);
        outcome.answers += '.';
        break;
      case Event::kWaitEnds:
        // Everything here runs on one thread, so no event can arrive during the sleep: Await sees
        // exactly the events before it, with the limit 50 ms gone. Events after it play a client
        // that reports late.
        std::this_thread::sleep_for(kShortWait + 50ms);
        outcome.success = policy.Await();
        awaited = true;
        outcome.answers += '|';
        break;
    }
  }
  // One Await per sequence: skipped if a WaitEnds has already given the caller its result, so that
  // late events cannot change it.
  if (!awaited) outcome.success = policy.Await();
  // Taken only on success, so a failed sequence compares against an empty body even if bytes had
  // been accepted.
  if (outcome.success) outcome.body = policy.TakeBody();
  return outcome;
}

// One row of the table, with one character in `answers` for each event. EndlessPage shows the
// counting: the response passes, 30000 and 60000 bytes stay within the page limit of 65536, 90000
// do not, so the third block is refused and so is the one after it: "+++--". In
// DownloadUnderstatedOnDisk only 5 bytes were reported, but the finished file has 11, over the
// limit of 10, and the claim is refused.
struct Sequence {
  const char* name;
  bool download;  // DownloadRules(10), else PageRules()
  std::vector<Event> events;
  std::string answers;
  bool success;
  // Empty for every download, successful or not: the bytes belong in the file, not in a body.
  std::string body;
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

// Defined above the table that copies it: objects in one source file are initialised from top to
// bottom.
const std::string k65536(65536, 'x');
constexpr int64_t kFileLimit = 10;

// One sequence a line: the table reads as the behaviour.
// clang-format off
const Sequence kSequences[] = {
    // Pages, in NSURLSession's data-task order and libcurl's alike.
    {"PageOf200", false, {Response(200, 5), Data("hello"), Finished(true)}, "++.", true, "hello"},
    {"EmptyPageOf200", false, {Response(200, 0), Finished(true)}, "+.", true, ""},
    {"PageOfExactlyTheLimit", false, {Response(200, 65536), Data(k65536), Finished(true)}, "++.", true, k65536},
    {"PageOneByteOverUnannounced", false, {Response(200), Data(k65536), Data("y"), Finished(true)}, "++-.", false, ""},
    {"PageAnnouncedOverTheLimit", false, {Response(200, 65537), Finished(true)}, "-.", false, ""},
    {"EndlessPage", false, {Response(200), Bytes(30000), Bytes(30000), Bytes(30000), Bytes(30000)}, "+++--", false, ""},
    {"NotFoundWithABody", false, {Response(404, 3), Data("nop"), Finished(true)}, "--.", false, ""},
    {"OtherSuccessStatus", false, {Response(204, 0), Finished(true)}, "-.", false, ""},
    {"NotAnHttpResponse", false, {Response(0), Finished(true)}, "-.", false, ""},
    {"TransportError", false, {Response(200, 5), Data("hello"), Finished(false)}, "++.", false, ""},
    {"StatusChangesMidway", false, {Response(200), Response(500)}, "+-", false, ""},
    {"DataBeforeTheResponse", false, {Data("x"), Response(200), Finished(true)}, "--.", false, ""},
    {"DataAfterCancel", false, {Response(200), Bytes(65537), Data("late"), Finished(true)}, "+--.", false, ""},
    {"DataAfterCompletion", false, {Response(200, 2), Data("ok"), Finished(true), Data("more"), Finished(false)}, "++.-.", true, "ok"},
    {"CompletionAfterTheWaitEnded", false, {Response(200, 2), Data("ok"), WaitEnds(), Finished(true)}, "++|.", false, ""},
    {"NothingWithinTheWait", false, {WaitEnds()}, "|", false, ""},
    {"RedirectChainOverHttps", false,
     {Redirect("https://a.example/1"), Redirect("https://b.example/2"), Response(200, 2), Data("ok"), Finished(true)},
     "++++.", true, "ok"},
    // NSURLSession hands over the redirect's own response when it is not followed.
    {"RedirectToHttp", false, {Redirect("http://orvo.example/"), Response(302, 0), Finished(true)}, "--.", false, ""},
    {"RedirectToAnotherScheme", false, {Redirect("HTTPS://orvo.example/"), Finished(true)}, "-.", false, ""},
    {"RedirectAfterTheResponse", false, {Response(200), Redirect("https://a.example/"), Finished(true)}, "+-.", false, ""},
    {"ClaimForAPage", false, {Response(200, 1), Data("x"), Claim(1), Finished(true)}, "++-.", true, "x"},

    // Downloads of at most 10 bytes: NSURLSession reports writes, then the
    // finished file, then completion; the libcurl layer does the same.
    {"Download", true, {Response(200, 10), Bytes(10), Response(200), Claim(10), Placed(true), Finished(true)}, "++++..", true, ""},
    {"DownloadOfOneByteOver", true, {Response(200), Bytes(10), Bytes(1), Claim(11), Finished(true)}, "++--.", false, ""},
    {"DownloadAnnouncedOver", true, {Response(200, 11), Finished(true)}, "-.", false, ""},
    {"DownloadUnderstatedOnDisk", true, {Response(200), Bytes(5), Claim(11), Finished(true)}, "++-.", false, ""},
    {"EmptyDownload", true, {Response(200, 0), Claim(0), Finished(true)}, "+-.", false, ""},
    {"DownloadOf404", true, {Response(404), Bytes(3), Claim(3), Finished(true)}, "---.", false, ""},
    {"DownloadNeverPlaced", true, {Response(200), Bytes(4), Finished(true)}, "++.", false, ""},
    {"MoveFails", true, {Response(200), Bytes(4), Claim(4), Placed(false), Finished(true)}, "+++..", false, ""},
    {"PlacedThenTransportError", true, {Response(200), Bytes(4), Claim(4), Placed(true), Finished(false)}, "+++..", false, ""},
    {"SecondClaim", true, {Response(200), Bytes(4), Claim(4), Placed(true), Claim(4), Finished(true)}, "+++.-.", true, ""},
    {"FinishAfterTheWaitEnded", true, {Response(200), Bytes(4), WaitEnds(), Claim(4), Finished(true)}, "++|-.", false, ""},
    {"PlacedButCompletedAfterWait", true, {Response(200), Bytes(4), Claim(4), Placed(true), WaitEnds(), Finished(true)}, "+++.|.", false, ""},
    {"DownloadRedirectToHttp", true, {Redirect("http://orvo.example/a.pkg"), Claim(4)}, "--", false, ""},
};
// clang-format on

class TransferSequences : public ::testing::TestWithParam<Sequence> {};

// A refusal at the wrong event can still lead to the right final result, so the whole string of
// answers is compared.
TEST_P(TransferSequences, Outcome) {
  const Sequence& s = GetParam();
  const Outcome outcome =
      Play(s.download ? DownloadRules(kFileLimit) : PageRules(), s.events);
  EXPECT_EQ(outcome.answers, s.answers);
  EXPECT_EQ(outcome.success, s.success);
  EXPECT_EQ(outcome.body, s.body);
}

INSTANTIATE_TEST_SUITE_P(, TransferSequences,
                         ::testing::ValuesIn(kSequences), [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Sixteen accepted hops, then a seventeenth refused for its number alone, since its address is
// https like the others.
TEST(TransferPolicy, RedirectChainsEndAtSixteen) {
  std::vector<Event> events(16, Redirect("https://orvo.example/next"));
  events.push_back(Redirect("https://orvo.example/one-too-many"));
  EXPECT_EQ(Play(PageRules(), events).answers, std::string(16, '+') + "-");
}

TEST(TransferPolicy, OnlyHttpsAddressesAsWritten) {
  EXPECT_TRUE(IsHttpsAddress("https://orvo.example/updates/doreza.json"));
  for (const char* url :
       {"http://orvo.example/", "HTTPS://orvo.example/", "https:orvo.example",
        "https://", "ftp://orvo.example/", " https://orvo.example/", ""}) {
    EXPECT_FALSE(IsHttpsAddress(url)) << url;
  }
}

// In both kinds the limits grow from idle to transfer to wait (5, 10, 12 s and 30, 600, 610 s).
// The caller's wait is the longest, which leaves a transfer stopped at its own limit 2 s or 10 s
// to report before the caller gives up.
TEST(TransferPolicy, TheLimitsOfEachKind) {
  const TransferRules page = PageRules();
  EXPECT_EQ(page.largestBody, 65536);
  EXPECT_EQ(page.idleLimit, 5s);
  EXPECT_EQ(page.transferLimit, 10s);
  EXPECT_EQ(page.waitLimit, 12s);
  const TransferRules file = DownloadRules(536870912);
  EXPECT_EQ(file.largestBody, 536870912);
  EXPECT_EQ(file.idleLimit, 30s);
  EXPECT_EQ(file.transferLimit, 600s);
  EXPECT_EQ(file.waitLimit, 610s);
}

// NSURLSession calls its delegate on its own queue while the caller waits.

TEST(TransferPolicyThreads, ClientSuccessWakesCaller) {
  TransferPolicy policy(PageRules());
  std::thread client([&] {
    policy.Response(200, 3);
    policy.Data("abc", 3);
    policy.Finished(true);
  });
  EXPECT_TRUE(policy.Await());
  EXPECT_EQ(policy.TakeBody(), "abc");
  client.join();
}

// Forces the late order with a flag instead of a sleep: the client claims the file only after
// Await has returned false.
TEST(TransferPolicyThreads, FinishedAfterWaitIsNeverPlaced) {
  TransferRules rules = DownloadRules(kFileLimit);
  rules.waitLimit = 100ms;
  TransferPolicy policy(rules);
  std::atomic<bool> callerGone{false};
  // Starts as true, so that the final check fails unless the claim was really made and refused; a
  // plain bool is enough, as it is read after the join.
  bool claimed = true;
  std::thread client([&] {
    policy.Response(200, 4);
    policy.Data(nullptr, 4);
    while (!callerGone) std::this_thread::sleep_for(1ms);
    claimed = policy.ClaimPlacement(4);
    policy.Finished(true);
  });
  EXPECT_FALSE(policy.Await());
  callerGone = true;
  client.join();
  EXPECT_FALSE(claimed);
}

// The claim is made almost at once, the wait limit passes at 300 ms, and the move ends at about
// 500 ms. Await therefore has to outstay its limit by some 200 ms, because a granted claim means
// that a file is about to appear.
TEST(TransferPolicyThreads, PlacingAtLimitIsWaitedFor) {
  TransferRules rules = DownloadRules(kFileLimit);
  rules.waitLimit = 300ms;
  TransferPolicy policy(rules);
  std::atomic<bool> moved{false};
  std::thread client([&] {
    policy.Response(200, 4);
    policy.Data(nullptr, 4);
    if (!policy.ClaimPlacement(4)) return;
    std::this_thread::sleep_for(500ms);  // a slow move, past the limit
    // Set before Placed, which may be what lets the caller go on; the other way round the caller
    // could read false after a finished move.
    moved = true;
    policy.Placed(true);
    policy.Finished(true);
  });
  // False (the completion came too late), but only once the move is over,
  // so that the caller's clean-up finds the file.
  EXPECT_FALSE(policy.Await());
  EXPECT_TRUE(moved);
  client.join();
}

}  // namespace
