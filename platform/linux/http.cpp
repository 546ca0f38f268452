// HTTPS GET and download over libcurl: one easy handle per call, nothing
// shared between calls, failure as a result. What the transfer accepts is
// the TransferPolicy's to say; this file reports libcurl's events to it and
// carries out its answers. Redirects are followed here, hop by hop, so that
// the policy sees every address.
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "config/build_config.h"
#include "platform/common/folders.h"
#include "platform/common/transfer_policy.h"
#include "platform/linux/text.h"
#include "platform/linux/url.h"
#include "platform/platform.h"

namespace platform {
namespace {

using common::TransferPolicy;
using common::TransferRules;
using Clock = std::chrono::steady_clock;

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Trusts the build's extra CA file on top of the system's store, which curl
// has loaded into this context's store already.
CURLcode TrustExtraCa(CURL*, void* sslContext, void*) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (store == nullptr ||
      X509_STORE_load_file(store, config::Build().tlsCaFile) != 1) {
    ERR_clear_error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// One GET, hop by hop. The parsed URL and the header list must outlive the
// transfer, so they live here with the handle.
struct Transfer {
  os::UrlHandle url;
  std::unique_ptr<curl_slist, ListFree> headers;
  std::unique_ptr<CURL, EasyFree> easy;
  TransferPolicy* policy = nullptr;
  int fd = -1;  // where a download's body goes
};

long Seconds(std::chrono::milliseconds limit) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

long ResponseStatus(CURL* easy) {
  long status = 0;
  return curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK
             ? status
             : 0;
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

// Every piece of the final response's body goes through the policy first.
// A redirect's body is not wanted: cutting it short ends the hop at once.
size_t Receive(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const size_t bytes = size * count;
  const long status = ResponseStatus(transfer.easy.get());
  if (IsRedirect(status)) return CURL_WRITEFUNC_ERROR;
  curl_off_t announced = -1;
  if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                        &announced) != CURLE_OK)
    announced = -1;
  if (!transfer.policy->Response(status, announced) ||
      !transfer.policy->Data(data, bytes))
    return CURL_WRITEFUNC_ERROR;
  for (size_t done = 0; transfer.fd >= 0 && done < bytes;) {
    const ssize_t n = write(transfer.fd, data + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CURL_WRITEFUNC_ERROR;
    done += static_cast<size_t>(n);
  }
  return bytes;
}

// A GET of `text` with our identity and our trust, or null when `text` is
// not an "https" URL. Nothing has touched the network yet.
std::unique_ptr<Transfer> Prepare(const std::string& text,
                                  TransferPolicy& policy) {
  if (!common::IsHttpsAddress(text)) return nullptr;
  auto transfer = std::make_unique<Transfer>();
  transfer->policy = &policy;
  transfer->url = os::ParseUrl(text);
  if (!transfer->url) return nullptr;
  // An empty value removes curl's own "Accept: */*": we send "User-Agent"
  // and nothing else of our own.
  transfer->headers.reset(curl_slist_append(nullptr, "Accept:"));
  transfer->easy.reset(curl_easy_init());
  if (!transfer->headers || !transfer->easy) return nullptr;

  const TransferRules& rules = policy.Rules();
  CURL* easy = transfer->easy.get();
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_CURLU, transfer->url.get());
  set(CURLOPT_HTTPGET, 1L);
  // The policy decides on redirects; curl would not even try another
  // protocol than https.
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_USERAGENT, "Orvo");
  set(CURLOPT_HTTPHEADER, transfer->headers.get());
  // No cookie engine: CURLOPT_COOKIEFILE stays unset, so nothing is read,
  // stored or sent, not even across redirects.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // A cached store could outlive this call with our extra CA in it.
  set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (config::Build().tlsCaFile[0] != '\0') {
    set(CURLOPT_SSL_CTX_FUNCTION, TrustExtraCa);
  }
  // Time-outs must not raise signals in a host that has threads of its own.
  set(CURLOPT_NOSIGNAL, 1L);
  // Don't wait for a stuck name lookup when giving up: the wait limit holds.
  set(CURLOPT_QUICK_EXIT, 1L);
  set(CURLOPT_CONNECTTIMEOUT, Seconds(rules.idleLimit));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, Seconds(rules.idleLimit));
  set(CURLOPT_WRITEFUNCTION, Receive);
  set(CURLOPT_WRITEDATA, transfer.get());
  if (!ok) return nullptr;
  return transfer;
}

// Runs the hops of the transfer until its final response: true when that
// one completed. The whole chain shares one transfer limit.
bool Perform(Transfer& transfer) {
  CURL* easy = transfer.easy.get();
  const auto end = Clock::now() + transfer.policy->Rules().transferLimit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - Clock::now());
    if (left.count() <= 0 ||
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(left.count())) != CURLE_OK)
      return false;
    const CURLcode result = curl_easy_perform(easy);
    const long status = ResponseStatus(easy);
    if (!IsRedirect(status) ||
        (result != CURLE_OK && result != CURLE_WRITE_ERROR))
      return result == CURLE_OK;
    char* next = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next) != CURLE_OK ||
        next == nullptr || !transfer.policy->Redirect(next))
      return false;
    // The handle keeps using the URL it was given: swap it only once the
    // new one is set.
    os::UrlHandle parsed = os::ParseUrl(next);
    if (!parsed ||
        curl_easy_setopt(easy, CURLOPT_CURLU, parsed.get()) != CURLE_OK)
      return false;
    transfer.url = std::move(parsed);
  }
}

// The final response with no body has not been seen by the policy yet.
void ReportResponse(Transfer& transfer) {
  curl_off_t announced = -1;
  if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
                        &announced) != CURLE_OK)
    announced = -1;
  transfer.policy->Response(ResponseStatus(transfer.easy.get()), announced);
}

}  // namespace

bool HttpGet(const std::string& url, std::string& body) {
  TransferPolicy policy(common::PageRules());
  auto transfer = Prepare(url, policy);
  if (!transfer) return false;
  const bool completed = Perform(*transfer);
  if (completed) ReportResponse(*transfer);
  policy.Finished(completed);
  if (!policy.Await()) return false;
  body = policy.TakeBody();
  return true;
}

bool Download(const std::string& url, const std::string& destination,
              int64_t limitBytes) {
  TransferPolicy policy(common::DownloadRules(limitBytes));
  auto transfer = Prepare(url, policy);
  if (!transfer || destination.empty() || !os::IsCleanText(destination))
    return false;
  // An older file must not survive a failed download and pass for the new
  // one.
  common::RemoveFile(destination);

  // Same folder as the destination, so the final rename never copies and a
  // half-written body never stands at the destination's name.
  std::string temp = destination + ".XXXXXX";
  transfer->fd = mkostemp(temp.data(), O_CLOEXEC);
  if (transfer->fd < 0) return false;
  bool completed = Perform(*transfer);
  struct stat info {};
  completed = fstat(transfer->fd, &info) == 0 && completed;
  completed = close(transfer->fd) == 0 && completed;
  transfer->fd = -1;
  bool moved = false;
  if (completed) {
    ReportResponse(*transfer);
    if (policy.ClaimPlacement(info.st_size)) {
      moved = std::rename(temp.c_str(), destination.c_str()) == 0;
      policy.Placed(moved);
    }
  }
  policy.Finished(completed);
  const bool ok = policy.Await();
  if (!moved) unlink(temp.c_str());
  if (!ok) common::RemoveFile(destination);
  return ok;
}

}  // namespace platform
