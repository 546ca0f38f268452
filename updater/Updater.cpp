// The self-updater: the per-user settings file, the manifest check, the
// download-and-install worker and the operations the header calls. All state
// sits behind one mutex; network, hashing, installer launches and dialogs run
// without it.
#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "build_config.h"
#include "doreza_version.h"
#include "platform/platform.h"

#ifdef DOREZA_UPDATER_TESTING
#include "updater/updater_testing.h"
#endif

namespace updater {
namespace {

// ---------------------------------------------------------------------------
// Constants

constexpr std::string_view kRunningVersion = kVersionText;
constexpr std::string_view kDialogTitle = "ORVO Doreza";
constexpr int64_t kCheckIntervalSeconds = 86400;
constexpr int64_t kPackageLimitBytes = 536870912;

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

constexpr auto kSiteRootText = Join("https://", kSiteHost, "/");
constexpr auto kManifestUrlText =
    Join("https://", kSiteHost, "/updates/doreza.json");
constexpr auto kDownloadPageUrlText =
    Join("https://", kSiteHost, "/download#doreza");
constexpr auto kChangelogUrlText =
    Join("https://", kSiteHost, "/changelog#doreza");

constexpr std::string_view kSiteRoot = View(kSiteRootText);
constexpr std::string_view kManifestUrl = View(kManifestUrlText);
constexpr std::string_view kDownloadPageUrl = View(kDownloadPageUrlText);
constexpr std::string_view kChangelogUrl = View(kChangelogUrlText);

// ---------------------------------------------------------------------------
// State

// The check and update threads are detached and may outlive the host's
// teardown, so everything they reach is built once and never destroyed.
template <typename T>
union Immortal {
  constexpr Immortal() : value() {}
  ~Immortal() {}
  T value;
};

constinit Immortal<std::mutex> gLockStorage;
Immortal<std::map<std::string, std::string>> gSettingsStorage;
Immortal<std::string> gStepVersionStorage;

std::mutex& gLock = gLockStorage.value;
std::map<std::string, std::string>& gSettings = gSettingsStorage.value;
std::string& gStepVersion = gStepVersionStorage.value;
bool gLoaded = false;
bool gStarted = false;
InstallStep gStep = InstallStep::Idle;
std::atomic<bool> gChecking{false};

#ifdef DOREZA_UPDATER_TESTING
std::atomic<bool> gFailNextThreadStart{false};
#endif

// Reading a key adds it with an empty value, so the next save writes it.
std::string& Setting(const std::string& key) { return gSettings[key]; }

bool AutoCheckOn() { return Setting("auto") != "0"; }

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

template <typename Body>
void StartDetached(Body body) {
#ifdef DOREZA_UPDATER_TESTING
  if (gFailNextThreadStart.exchange(false)) {
    throw std::system_error(
        std::make_error_code(std::errc::resource_unavailable_try_again));
  }
#endif
  std::thread(std::move(body)).detach();
}

// ---------------------------------------------------------------------------
// Numbers and versions

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// Reads white space, an optional sign and at least one decimal digit from
// `text` at `at`, as scanf's "%d" does. Values outside 32 bits do not count.
std::optional<int32_t> ReadInt32(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const std::size_t digitsStart = at;
  int64_t magnitude = 0;
  bool inRange = true;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (inRange) magnitude = magnitude * 10 + (text[at] - '0');
    if (magnitude > int64_t{INT32_MAX} + 1) inRange = false;
  }
  if (at == digitsStart || !inRange) return std::nullopt;
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

struct Version {
  int32_t major = 0;
  int32_t minor = 0;
  int32_t patch = 0;
  auto operator<=>(const Version&) const = default;
};

// "%d.%d.%d": three signed numbers joined by dots; anything after the third
// is ignored, so 1.3.0-beta reads as 1.3.0.
std::optional<Version> ParseVersion(std::string_view text) {
  std::size_t at = 0;
  std::array<int32_t, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::optional<int32_t> part = ReadInt32(text, at);
    if (!part) return std::nullopt;
    parts[i] = *part;
  }
  return Version{parts[0], parts[1], parts[2]};
}

// An unparsable side makes every comparison false.
bool Newer(std::string_view a, std::string_view b) {
  const std::optional<Version> va = ParseVersion(a);
  const std::optional<Version> vb = ParseVersion(b);
  return va && vb && *va > *vb;
}

// Seconds as strtoll reads them; empty or non-numeric text is 0, and values
// beyond 64 bits saturate.
int64_t ParseSeconds(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const int digit = text[at] - '0';
    if (negative) {
      value = value < (INT64_MIN + digit) / 10 ? INT64_MIN : value * 10 - digit;
    } else {
      value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
  }
  return value;
}

// ---------------------------------------------------------------------------
// Manifest text

// A scanner, not a JSON parser: the first quoted occurrence of the key wins,
// the value is whatever lies between the next two quotes after its colon,
// and escapes are not decoded.
std::string JsonString(const std::string& json, const std::string& key) {
  const std::size_t keyAt = json.find('"' + key + '"');
  if (keyAt == std::string::npos) return {};
  const std::size_t colon = json.find(':', keyAt);
  if (colon == std::string::npos) return {};
  const std::size_t open = json.find('"', colon);
  if (open == std::string::npos) return {};
  const std::size_t close = json.find('"', open + 1);
  if (close == std::string::npos) return {};
  return json.substr(open + 1, close - open - 1);
}

bool OurUrl(const std::string& url) { return url.starts_with(kSiteRoot); }

bool IsPackageUrl(const std::string& url) {
  return OurUrl(url) && url.ends_with(".pkg");
}

bool IsLowercaseDigest(const std::string& sha) {
  if (sha.size() != 64) return false;
  for (const char c : sha) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// ---------------------------------------------------------------------------
// Settings file (callers hold gLock)

std::string SettingsPath() {
  const std::string dir = platform::SettingsDir();
  return dir.empty() ? std::string() : dir + "/settings.txt";
}

// Each line splits at its first "="; lines without one are skipped, nothing
// is trimmed, and a later line for the same key wins.
void ReadSettingsLines(std::istream& in,
                       std::map<std::string, std::string>& into) {
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    into[line.substr(0, equals)] = line.substr(equals + 1);
  }
}

std::string SettingsText(const std::map<std::string, std::string>& settings) {
  std::string text;
  for (const auto& [key, value] : settings) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A crash or a full disk part-way through must leave the previous file
// whole: the new text goes to a file beside it, which one rename then puts
// in its place. The process id keeps two hosts from sharing the temporary.
void ReplaceFile(const std::string& path, const std::string& text) {
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  const int fd =
      ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
  }
}

// Failures are silent: the in-memory settings stay right for this run.
void Save() {
  const std::string path = SettingsPath();
  if (path.empty()) return;
  ReplaceFile(path, SettingsText(gSettings));
}

// Runs once per process; a failed load is not retried.
void LoadSettings() {
  gLoaded = true;
  const std::string path = SettingsPath();
  if (path.empty()) return;
  std::ifstream in(path);
  if (in) ReadSettingsLines(in, gSettings);
}

// Notices a new running version by comparing it with the last one the user
// acknowledged ("seen").
void SettleUpdatedNotice() {
  const std::string seen = Setting("seen");
  if (seen.empty()) {
    Setting("seen") = std::string(kRunningVersion);
  } else if (Newer(kRunningVersion, seen)) {
    Setting("updated_from") = seen;
  }
}

// ---------------------------------------------------------------------------
// Manifest check

struct Manifest {
  std::string version;
  std::string url;
  std::string sha;
};

Manifest ReadManifest(const std::string& body) {
  Manifest manifest{JsonString(body, "mac_version"), JsonString(body, "mac_url"),
                    JsonString(body, "mac_sha256")};
  // A platform-neutral version is never paired with a package.
  if (manifest.version.empty()) {
    manifest = Manifest{JsonString(body, "version"), {}, {}};
  }
  return manifest;
}

// The settings file has no escape for a line break, so a manifest that
// carries one is as unusable as one without a version.
bool Usable(const Manifest& manifest) {
  return ParseVersion(manifest.version) && !HasLineBreak(manifest.version) &&
         !HasLineBreak(manifest.url) && !HasLineBreak(manifest.sha);
}

// Must be called without gLock: the request runs unlocked, only the store
// takes the lock. "last_check" moves only on success.
bool Fetch() {
  std::string body;
  if (!platform::HttpGet(std::string(kManifestUrl), body)) return false;
  const Manifest manifest = ReadManifest(body);
  if (!Usable(manifest)) return false;

  std::lock_guard<std::mutex> lock(gLock);
  Setting("latest") = manifest.version;
  Setting("latest_url") =
      OurUrl(manifest.url) ? manifest.url : std::string(kDownloadPageUrl);
  Setting("latest_sha256") = manifest.sha;
  Setting("last_check") = std::to_string(NowSeconds());
  Save();
  return true;
}

// Called with gLock held. If the thread cannot start, gChecking stays set
// and this process makes no background check.
void StartBackgroundCheck() {
  bool idle = false;
  if (!gChecking.compare_exchange_strong(idle, true)) return;
  StartDetached([] {
    Fetch();
    gChecking.exchange(false);
  });
}

// Taken once per process, whatever the outcome. Written as "last_check" at
// most now minus a day, so a far-past value cannot overflow the difference.
void DecideBackgroundCheck() {
  if (gStarted) return;
  gStarted = true;
  if (!AutoCheckOn()) return;
  const int64_t lastCheck = ParseSeconds(Setting("last_check"));
  if (lastCheck > NowSeconds() - kCheckIntervalSeconds) return;
  StartBackgroundCheck();
}

// ---------------------------------------------------------------------------
// Download and install

// The order is fixed: digest, then signature, then the release check, and
// the installer opens only after all three pass.
InstallStep DownloadAndInstall(const std::string& version,
                               const std::string& url, const std::string& sha) {
  const std::string folder = platform::DownloadDir();
  const std::string name = url.substr(url.rfind('/') + 1);
  if (folder.empty() || name.empty() ||
      name.find_first_of("/:\\") != std::string::npos) {
    return InstallStep::Failed;
  }
  const std::string path = folder + "/" + name;
  if (!platform::Download(url, path, kPackageLimitBytes)) {
    return InstallStep::Failed;
  }
  if (platform::Sha256File(path) != sha) return InstallStep::Failed;
  if (!platform::SignedByOrvo(path)) return InstallStep::Failed;
  if (!platform::PackageIsRelease(path, version)) return InstallStep::Failed;
  return platform::RunInstaller(path) ? InstallStep::Launched
                                      : InstallStep::Failed;
}

// The worker owns its strings and takes gLock once, to publish the result.
void RunUpdate(std::string version, std::string url, std::string sha) {
  const InstallStep result = DownloadAndInstall(version, url, sha);
  std::lock_guard<std::mutex> lock(gLock);
  gStep = result;
  gStepVersion = version;
}

Step StepShown(InstallStep step) {
  switch (step) {
    case InstallStep::Downloading: return Step::Downloading;
    case InstallStep::Launched: return Step::RestartToLoad;
    case InstallStep::Failed: return Step::Failed;
    case InstallStep::Idle: break;
  }
  return Step::None;
}

}  // namespace

// ---------------------------------------------------------------------------
// Public operations (host UI thread)

void OnHeaderShown() {
  std::lock_guard<std::mutex> lock(gLock);
  if (!gLoaded) {
    LoadSettings();
    SettleUpdatedNotice();
    Save();
  }
  DecideBackgroundCheck();
}

State Current() {
  std::lock_guard<std::mutex> lock(gLock);
  State state;
  if (gStep != InstallStep::Idle) {
    state.step = StepShown(gStep);
    state.version = gStepVersion;
    state.link = kDownloadPageUrl;
  } else if (!Setting("updated_from").empty()) {
    state.step = Step::Updated;
    state.version = kRunningVersion;
    state.link = kChangelogUrl;
  } else {
    const std::string latest = Setting("latest");
    if (AutoCheckOn() && Newer(latest, kRunningVersion)) {
      const std::string& url = Setting("latest_url");
      state.step = Step::UpdateAvailable;
      state.version = latest;
      state.link = OurUrl(url) ? url : std::string(kDownloadPageUrl);
    }
  }
  return state;
}

bool AutoCheck() {
  std::lock_guard<std::mutex> lock(gLock);
  return AutoCheckOn();
}

// Takes effect for automatic checks at the next run; Current follows it now.
void SetAutoCheck(bool on) {
  std::lock_guard<std::mutex> lock(gLock);
  Setting("auto") = std::string(on ? "1" : "0");
  Save();
}

void DismissUpdatedNotice() {
  std::lock_guard<std::mutex> lock(gLock);
  gSettings.erase("updated_from");
  Setting("seen") = std::string(kRunningVersion);
  Save();
}

// Blocks the UI thread during the request and the dialogs, and holds gLock
// only to copy "latest".
void CheckNowInteractive() {
  const std::string title(kDialogTitle);
  if (!Fetch()) {
    platform::Message(title,
                      "Couldn't reach " + std::string(kSiteHost) +
                          " to check for updates. Check your connection and "
                          "try again.",
                      false);
    return;
  }
  std::string latest;
  {
    std::lock_guard<std::mutex> lock(gLock);
    latest = Setting("latest");
  }
  const std::string running(kRunningVersion);
  if (Newer(latest, running)) {
    if (platform::Message(title,
                          "Doreza " + latest + " is available (you have " +
                              running + ").\n\nUpdate now?",
                          true)) {
      StartUpdate();
    }
    return;
  }
  platform::Message(title, "You have the latest version, " + running + ".",
                    false);
}

// The step turns to Downloading in the same critical section that tested
// it, so a second call finds it and there is never more than one worker.
void StartUpdate() {
  std::string version;
  std::string url;
  std::string sha;
  {
    std::lock_guard<std::mutex> lock(gLock);
    if (gStep == InstallStep::Downloading || gStep == InstallStep::Launched) {
      return;
    }
    version = Setting("latest");
    url = Setting("latest_url");
    sha = Setting("latest_sha256");
    if (!Newer(version, kRunningVersion)) return;
    if (IsPackageUrl(url) && IsLowercaseDigest(sha)) {
      gStep = InstallStep::Downloading;
      gStepVersion = version;
    } else {
      url.clear();
    }
  }
  if (url.empty()) {
    platform::OpenUrl(std::string(kDownloadPageUrl));
    return;
  }
  try {
    StartDetached([version, url, sha] { RunUpdate(version, url, sha); });
  } catch (...) {
    // Without a worker nothing would ever leave Downloading.
    std::lock_guard<std::mutex> lock(gLock);
    gStep = InstallStep::Failed;
    throw;
  }
}

#ifdef DOREZA_UPDATER_TESTING
namespace test_hooks {

bool WaitForThreads(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool busy = gChecking.load();
    {
      std::lock_guard<std::mutex> lock(gLock);
      busy = busy || gStep == InstallStep::Downloading;
    }
    if (!busy) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void Reset() {
  std::lock_guard<std::mutex> lock(gLock);
  gSettings.clear();
  gStepVersion.clear();
  gLoaded = false;
  gStarted = false;
  gStep = InstallStep::Idle;
  gChecking.store(false);
  gFailNextThreadStart.store(false);
}

void FailNextThreadStart() { gFailNextThreadStart.store(true); }

}  // namespace test_hooks
#endif

}  // namespace updater
