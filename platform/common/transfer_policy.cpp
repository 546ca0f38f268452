#include "platform/common/transfer_policy.h"

#include <utility>

namespace platform::common {

using std::chrono::seconds;

TransferRules PageRules() {
  return {65536, true, true, seconds(5), seconds(10), seconds(12)};
}

TransferRules DownloadRules(int64_t largestBody) {
  return {largestBody, false, false, seconds(30), seconds(600), seconds(610)};
}

bool IsHttpsAddress(std::string_view url) {
  constexpr std::string_view kPrefix = "https://";
  return url.size() > kPrefix.size() &&
         url.substr(0, kPrefix.size()) == kPrefix;
}

TransferPolicy::TransferPolicy(const TransferRules& rules)
    : rules_(rules), deadline_(Clock::now() + rules.waitLimit) {}

bool TransferPolicy::Accepting() {
  if (Running() && Clock::now() >= deadline_) {
    phase_ = Phase::kAbandoned;
    changed_.notify_all();
  }
  return Running();
}

bool TransferPolicy::Refuse() {
  if (Running()) {
    phase_ = Phase::kFailed;
    changed_.notify_all();
  }
  return false;
}

bool TransferPolicy::Redirect(std::string_view target) {
  std::lock_guard<std::mutex> hold(lock_);
  // A redirect after the final response, to another scheme, or one too
  // many ends the transfer: the body may only come from an https address.
  if (!Accepting() || status_ >= 0 || !IsHttpsAddress(target) ||
      ++redirects_ > rules_.largestRedirectChain)
    return Refuse();
  return true;
}

bool TransferPolicy::Response(long status, int64_t announcedLength) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!Accepting()) return false;
  if (status_ < 0) status_ = status;
  // Only a 200 body is wanted (other 2xx codes included), and an announced
  // length over the limit is refused before any of it arrives.
  if (status != status_ || status != 200 ||
      announcedLength > rules_.largestBody)
    return Refuse();
  return true;
}

bool TransferPolicy::Data(const char* bytes, size_t size) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!Accepting() || status_ != 200) return Refuse();
  // Counted as it arrives: an endless or understated body is stopped at the
  // limit, never held whole.
  if (size > static_cast<uint64_t>(rules_.largestBody - received_))
    return Refuse();
  received_ += static_cast<int64_t>(size);
  if (rules_.keepBody) {
    if (bytes == nullptr) return Refuse();
    body_.append(bytes, size);
  }
  return true;
}

bool TransferPolicy::ClaimPlacement(int64_t fileSize) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!Accepting() || rules_.keepBody || placed_) return false;
  if (status_ != 200 || fileSize > rules_.largestBody ||
      fileSize < (rules_.emptyBodyCounts ? 0 : 1))
    return Refuse();
  phase_ = Phase::kPlacing;
  return true;
}

void TransferPolicy::Placed(bool moved) {
  std::lock_guard<std::mutex> hold(lock_);
  if (phase_ != Phase::kPlacing) return;
  placed_ = moved;
  phase_ = moved ? Phase::kRunning : Phase::kFailed;
  changed_.notify_all();
}

void TransferPolicy::Finished(bool completed) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!Accepting()) return;
  const bool body =
      rules_.keepBody ? rules_.emptyBodyCounts || received_ > 0 : placed_;
  phase_ =
      completed && status_ == 200 && body ? Phase::kSucceeded : Phase::kFailed;
  changed_.notify_all();
}

bool TransferPolicy::Await() {
  std::unique_lock<std::mutex> hold(lock_);
  auto decided = [this] {
    return phase_ == Phase::kSucceeded || phase_ == Phase::kFailed ||
           phase_ == Phase::kAbandoned;
  };
  if (!changed_.wait_until(hold, deadline_, decided)) {
    // A move under way is one rename: let it finish, so that what stands
    // at the destination is known when the caller cleans up.
    changed_.wait(hold, [this] { return phase_ != Phase::kPlacing; });
    if (!decided()) phase_ = Phase::kAbandoned;
  }
  return phase_ == Phase::kSucceeded;
}

std::string TransferPolicy::TakeBody() {
  std::lock_guard<std::mutex> hold(lock_);
  if (phase_ != Phase::kSucceeded) return {};
  return std::move(body_);
}

}  // namespace platform::common
