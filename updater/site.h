// The maker's web addresses, all built from the configured site host.
// Include only from the updater's own sources: it reads build_config.h.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "build_config.h"

namespace updater {
namespace site_detail {

// Joins string literals at compile time, so the addresses need no
// destructor: a detached thread may still read them during teardown.
template <std::size_t... N>
constexpr auto Join(const char (&... parts)[N]) {
  std::array<char, (N + ...) - sizeof...(N) + 1> out{};
  std::size_t at = 0;
  auto append = [&](const char* text, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size; ++i) out[at++] = text[i];
  };
  (append(parts, N), ...);
  return out;
}

template <std::size_t N>
constexpr std::string_view View(const std::array<char, N>& text) {
  return std::string_view(text.data(), N - 1);
}

inline constexpr auto kSiteRootText = Join("https://", kSiteHost, "/");
inline constexpr auto kManifestUrlText =
    Join("https://", kSiteHost, "/updates/doreza.json");
inline constexpr auto kDownloadPageUrlText =
    Join("https://", kSiteHost, "/download#doreza");
inline constexpr auto kChangelogUrlText =
    Join("https://", kSiteHost, "/changelog#doreza");

}  // namespace site_detail

inline constexpr std::string_view kSiteRoot =
    site_detail::View(site_detail::kSiteRootText);
inline constexpr std::string_view kManifestUrl =
    site_detail::View(site_detail::kManifestUrlText);
inline constexpr std::string_view kDownloadPageUrl =
    site_detail::View(site_detail::kDownloadPageUrlText);
inline constexpr std::string_view kChangelogUrl =
    site_detail::View(site_detail::kChangelogUrlText);

}  // namespace updater
