// settings.txt: one "key=value" line per entry, in key order, with no
// quoting or escaping. Reading and writing only; the updater's state holds
// the in-memory copy.
#pragma once

#include <istream>
#include <map>
#include <string>

namespace updater {

using SettingsMap = std::map<std::string, std::string>;

// Every key the updater keeps; keys it does not know survive unchanged.
namespace setting {
inline constexpr char kSeen[] = "seen";
inline constexpr char kUpdatedFrom[] = "updated_from";
inline constexpr char kAuto[] = "auto";
inline constexpr char kLastCheck[] = "last_check";
inline constexpr char kLatest[] = "latest";
inline constexpr char kLatestUrl[] = "latest_url";
inline constexpr char kLatestSha256[] = "latest_sha256";
}  // namespace setting

// Each line splits at its first "="; lines without one are skipped, nothing
// is trimmed, and a later line for the same key wins.
void ReadSettingsLines(std::istream& in, SettingsMap& into);

std::string SettingsText(const SettingsMap& settings);

// The file's full path, or empty when there is no settings folder.
std::string SettingsPath();

// Merges the file's entries into `into`; a missing file adds nothing.
void LoadSettingsFile(SettingsMap& into);

// Rewrites the file whole. Failures are silent: the in-memory settings stay
// right for this run.
void SaveSettingsFile(const SettingsMap& settings);

}  // namespace updater
