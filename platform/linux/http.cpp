// HTTPS GET and download over libcurl: one easy handle per call, nothing
// shared between calls, failure as a result.
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "build_config.h"
#include "platform/linux/text.h"
#include "platform/linux/url.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr int64_t kLargestPage = 65536;

struct Limits {
  long idleSeconds;   // connecting, or receiving nothing at all
  long totalSeconds;  // the whole transfer, redirects included
};
constexpr Limits kPageLimits{5, 10};
constexpr Limits kDownloadLimits{30, 600};

// Bound of our own on redirect chains (curl follows them without limit).
constexpr long kMaxRedirects = 16;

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
  if (store == nullptr || X509_STORE_load_file(store, kTlsCaFile) != 1) {
    ERR_clear_error();
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// One prepared GET. The parsed URL and the header list must outlive the
// transfer, so they live here with the handle.
struct Transfer {
  os::UrlHandle url;
  std::unique_ptr<curl_slist, ListFree> headers;
  std::unique_ptr<CURL, EasyFree> easy;
};

// A GET of `text` with our identity, our trust and `limits`, or null when
// `text` is not an "https" URL. Nothing has touched the network yet.
std::unique_ptr<Transfer> Prepare(const std::string& text, Limits limits,
                                  int64_t largestBody) {
  // The scheme is compared as written: curl's parser would fold its case.
  if (text.compare(0, 6, "https:") != 0) return nullptr;
  auto transfer = std::make_unique<Transfer>();
  transfer->url = os::ParseUrl(text);
  if (!transfer->url) return nullptr;
  // An empty value removes curl's own "Accept: */*": we send "User-Agent"
  // and nothing else of our own.
  transfer->headers.reset(curl_slist_append(nullptr, "Accept:"));
  transfer->easy.reset(curl_easy_init());
  if (!transfer->headers || !transfer->easy) return nullptr;

  CURL* easy = transfer->easy.get();
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_CURLU, transfer->url.get());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_USERAGENT, "Orvo");
  set(CURLOPT_HTTPHEADER, transfer->headers.get());
  // No cookie engine: CURLOPT_COOKIEFILE stays unset, so nothing is read,
  // stored or sent, not even across redirects.
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // A cached store could outlive this call with our extra CA in it.
  set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
  if (kTlsCaFile[0] != '\0') set(CURLOPT_SSL_CTX_FUNCTION, TrustExtraCa);
  // Time-outs must not raise signals in a host that has threads of its own.
  set(CURLOPT_NOSIGNAL, 1L);
  // Don't wait for a stuck name lookup when giving up: the wait limit holds.
  set(CURLOPT_QUICK_EXIT, 1L);
  set(CURLOPT_CONNECTTIMEOUT, limits.idleSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, limits.idleSeconds);
  set(CURLOPT_TIMEOUT, limits.totalSeconds);
  // Refuses an announced length over the limit before any body arrives; the
  // write callbacks still count what really comes.
  set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(largestBody));
  if (!ok) return nullptr;
  return transfer;
}

bool FinalStatusIs200(CURL* easy) {
  long status = 0;
  return curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) ==
             CURLE_OK &&
         status == 200;
}

struct PageSink {
  CURL* easy;
  std::string body;
};

size_t KeepPage(char* data, size_t size, size_t count, void* context) {
  auto& sink = *static_cast<PageSink*>(context);
  const size_t bytes = size * count;
  // Only a 200 body is worth receiving, and never more than the cap.
  if (!FinalStatusIs200(sink.easy) ||
      bytes > static_cast<size_t>(kLargestPage) - sink.body.size())
    return CURL_WRITEFUNC_ERROR;
  sink.body.append(data, bytes);
  return bytes;
}

struct FileSink {
  CURL* easy;
  int fd;
  int64_t limit;
  int64_t written = 0;
};

size_t KeepFile(char* data, size_t size, size_t count, void* context) {
  auto& sink = *static_cast<FileSink*>(context);
  const size_t bytes = size * count;
  if (!FinalStatusIs200(sink.easy) ||
      bytes > static_cast<uint64_t>(sink.limit - sink.written))
    return CURL_WRITEFUNC_ERROR;
  for (size_t done = 0; done < bytes;) {
    const ssize_t n = write(sink.fd, data + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CURL_WRITEFUNC_ERROR;
    done += static_cast<size_t>(n);
  }
  sink.written += static_cast<int64_t>(bytes);
  return bytes;
}

}  // namespace

bool HttpGet(const std::string& url, std::string& body) {
  auto transfer = Prepare(url, kPageLimits, kLargestPage);
  if (!transfer) return false;
  CURL* easy = transfer->easy.get();
  PageSink sink{easy, {}};
  if (curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, KeepPage) != CURLE_OK ||
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink) != CURLE_OK)
    return false;
  if (curl_easy_perform(easy) != CURLE_OK || !FinalStatusIs200(easy))
    return false;
  body = std::move(sink.body);
  return true;
}

bool Download(const std::string& url, const std::string& destination,
              int64_t limitBytes) {
  auto transfer = Prepare(url, kDownloadLimits, limitBytes);
  if (!transfer || destination.empty() || !os::IsCleanText(destination))
    return false;
  // An older file must not survive a failed download and pass for the new
  // one. Only a file or an empty folder is removed, never a tree.
  std::remove(destination.c_str());
  if (limitBytes < 1) return false;

  // Same folder as the destination, so the final rename never copies and a
  // half-written body never stands at the destination's name.
  std::string temp = destination + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;

  CURL* easy = transfer->easy.get();
  FileSink sink{easy, fd, limitBytes};
  bool ok = curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, KeepFile) ==
                CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink) == CURLE_OK &&
            curl_easy_perform(easy) == CURLE_OK && FinalStatusIs200(easy) &&
            sink.written >= 1;
  ok = close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), destination.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace platform
