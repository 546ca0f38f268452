// URL parsing shared by the HTTPS client and the browser hand-off, both on
// libcurl's URL parser so that what is checked is what gets requested.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform::os {

// libcurl's process-wide set-up, done once however many threads get here
// first. False when it failed; nothing may use libcurl then.
bool CurlReady();

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// The parsed URL, or null when `text` is not clean UTF-8 or not an absolute
// URL with a scheme (any scheme).
UrlHandle ParseUrl(const std::string& text);

}  // namespace platform::os
