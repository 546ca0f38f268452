#include "platform/linux/url.h"

#include <mutex>

#include "platform/linux/text.h"
#include "platform/pkgsig/library_lifetime.h"

namespace platform::os {

bool CurlReady() {
  // The module lives inside a host that may use libcurl itself or start
  // several of our threads at once; initialise exactly once, never clean up.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    // Before libcurl sets OpenSSL up with an exit handler that would free
    // it under a transfer still running at exit.
    pkgsig::KeepLibrariesForDetachedThreads();
    ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready;
}

UrlHandle ParseUrl(const std::string& text) {
  if (!CurlReady() || !IsCleanText(text)) return nullptr;
  UrlHandle url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(),
                           CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return nullptr;
  return url;
}

}  // namespace platform::os
