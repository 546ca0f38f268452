// What an HTTPS request or download accepts, decided in one place for every
// HTTP client: the client (libcurl, NSURLSession) reports each event of the
// transfer as it happens and carries out the answer (go on, or cancel), and
// the caller waits for the outcome with a hard limit.
//
// Every answer is final: once the transfer has been refused, has ended, or
// its caller has stopped waiting, later events change nothing and are
// answered "cancel". A downloaded file is moved into place only with the
// policy's permission, which the caller's time-out can no longer be given
// once it has passed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace platform::common {

struct TransferRules {
  int64_t largestBody;
  bool keepBody;         // a page kept in memory, or a file the client writes
  bool emptyBodyCounts;  // a 200 with no body is a success
  std::chrono::milliseconds idleLimit;      // connecting, or nothing arriving
  std::chrono::milliseconds transferLimit;  // the whole transfer
  std::chrono::milliseconds waitLimit;      // how long the caller waits
  int largestRedirectChain = 16;
};

// A small resource fetched into memory.
TransferRules PageRules();
// A file of 1 to `largestBody` bytes.
TransferRules DownloadRules(int64_t largestBody);

// The only addresses requested or followed: "https://" exactly as written.
bool IsHttpsAddress(std::string_view url);

class TransferPolicy {
 public:
  using Clock = std::chrono::steady_clock;

  // The caller's wait limit starts now.
  explicit TransferPolicy(const TransferRules& rules);
  TransferPolicy(const TransferPolicy&) = delete;
  TransferPolicy& operator=(const TransferPolicy&) = delete;

  const TransferRules& Rules() const { return rules_; }

  // --- Events from the client. False: cancel the transfer. ---

  // The server sends us on to `target`.
  bool Redirect(std::string_view target);
  // The final response's status (0 when it is not HTTP) and announced
  // length (negative when none). May be repeated; it must not change.
  bool Response(long status, int64_t announcedLength);
  // `size` more bytes of the body; `bytes` is kept when the rules say so
  // and may be null otherwise.
  bool Data(const char* bytes, size_t size);
  // The whole body stands in a file of `fileSize` bytes: true when it may
  // be moved into place now. The client then moves it and reports Placed.
  bool ClaimPlacement(int64_t fileSize);
  void Placed(bool moved);
  // The client's last word: whether the transfer completed without error.
  void Finished(bool completed);

  // --- The caller. ---

  // Waits until the outcome is known or the wait limit has passed; true
  // only for a success within it. Once it has passed, no event counts and
  // no file can be placed any more; a placement already under way is
  // waited for, and a file it placed is the caller's to remove.
  bool Await();
  // The page body after a successful Await.
  std::string TakeBody();

 private:
  enum class Phase { kRunning, kPlacing, kSucceeded, kFailed, kAbandoned };
  // With lock_ held:
  bool Refuse();
  bool Running() const { return phase_ == Phase::kRunning; }
  // Running, and the wait limit has not passed (else it is abandoned).
  bool Accepting();

  const TransferRules rules_;
  const Clock::time_point deadline_;
  std::mutex lock_;
  std::condition_variable changed_;
  Phase phase_ = Phase::kRunning;
  int redirects_ = 0;
  long status_ = -1;  // no final response yet
  int64_t received_ = 0;
  bool placed_ = false;
  std::string body_;
};

}  // namespace platform::common
