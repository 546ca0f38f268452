/*
 * Answers platform calls from one record shared by the tests and the updater's threads. A test
 * sets the answers and perhaps a hook; each platform function then passes through Log, which
 * stores the call and returns a copy of the answers taken under the same lock. HttpGet and
 * Download run their hook after that and still answer from the copy, so a Set made during the hook
 * counts only from the next call on. The record outlives each test, so Reset has to come between
 * tests that must not see each other's calls.
 */
#include "tests/updater/fake_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "tests/support/counting.h"

namespace fake_platform {
namespace {

// The mutex guards all the other fields. It is not recursive, so code that holds it must not call
// a function here that takes it again.
struct Fake {
  std::mutex lock;
  Results results;
  std::vector<Call> calls;
  std::vector<MessageCall> messages;
  std::vector<std::vector<platform::MenuItem>> menus;
  std::function<void()> downloadHook;
  std::function<void()> httpGetHook;
};

// Never destroyed: detached updater threads may call in during exit.
Fake& State() {
  static Fake* fake = new Fake;
  return *fake;
}

// Storing the call and copying the results under one lock means that a concurrent Set lands wholly
// before or wholly after this call.
Results Log(std::string name, std::vector<std::string> args) {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  fake.calls.push_back({std::move(name), std::move(args)});
  return fake.results;
}

// Returns a copy so that the caller runs the hook with the lock released. A hook that waits would
// otherwise block every other user of the record, and one that calls Set would deadlock.
std::function<void()> Hook(std::function<void()> Fake::*member) {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  return fake.*member;
}

}  // namespace

void Reset() {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  fake.results = Results{};
  fake.calls.clear();
  fake.messages.clear();
  fake.menus.clear();
  fake.downloadHook = nullptr;
  fake.httpGetHook = nullptr;
}

void Set(const std::function<void(Results&)>& edit) {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  // Runs with the lock held: the edit may change the results it is given but must not call Calls,
  // Set or any platform function.
  edit(fake.results);
}

std::vector<Call> Calls() {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  return fake.calls;
}

std::vector<std::string> CallNames() {
  std::vector<std::string> names;
  // Works on the copy that Calls returns, so updater threads can go on logging during the loop.
  for (const Call& call : Calls()) names.push_back(call.name);
  return names;
}

int CountCalls(const std::string& name) {
  return testsupport::CountOf(CallNames(), name);
}

std::vector<std::vector<std::string>> ArgsOf(const std::string& name) {
  std::vector<std::vector<std::string>> args;
  for (const Call& call : Calls()) {
    if (call.name == name) args.push_back(call.args);
  }
  return args;
}

std::vector<MessageCall> Messages() {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  return fake.messages;
}

std::vector<std::vector<platform::MenuItem>> Menus() {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  return fake.menus;
}

void SetDownloadHook(std::function<void()> hook) {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  fake.downloadHook = std::move(hook);
}

void SetHttpGetHook(std::function<void()> hook) {
  Fake& fake = State();
  std::lock_guard<std::mutex> lock(fake.lock);
  fake.httpGetHook = std::move(hook);
}

}  // namespace fake_platform

namespace platform {

using fake_platform::Log;

bool HttpGet(const std::string& url, std::string& body) {
  const fake_platform::Results r = Log("HttpGet", {url});
  if (auto hook = fake_platform::Hook(&fake_platform::Fake::httpGetHook)) {
    hook();
  }
  // On failure the caller's body is left as it was.
  if (r.httpGetOk) body = r.httpBody;
  return r.httpGetOk;
}

bool Download(const std::string& url, const std::string& destination,
              int64_t limitBytes) {
  const fake_platform::Results r =
      Log("Download", {url, destination, std::to_string(limitBytes)});
  if (auto hook = fake_platform::Hook(&fake_platform::Fake::downloadHook)) {
    hook();
  }
  return r.downloadOk;
}

std::string SettingsDir() { return Log("SettingsDir", {}).settingsDir; }

std::string DownloadDir() { return Log("DownloadDir", {}).downloadDir; }

PackageFile TakeDownload(const std::string& downloaded) {
  const fake_platform::Results r = Log("TakeDownload", {downloaded});
  if (!r.takeDownloadOk) return {};
  const size_t slash = downloaded.rfind('/');
  // A path without a slash works too: rfind gives npos, npos + 1 wraps to 0, and "N.pkg" becomes
  // "package-taken/N.pkg".
  const std::string taken = downloaded.substr(0, slash + 1) +
                            fake_platform::kTakenFolder + "/" +
                            downloaded.substr(slash + 1);
  // Opening /dev/null gives the package a real descriptor without any file having to exist at the
  // taken path.
  return PackageFile(::open("/dev/null", O_RDONLY | O_CLOEXEC), taken);
}

void DiscardPackage(PackageFile& package) {
  Log("DiscardPackage", {package.Path()});
  package.Close();
}

std::string Sha256File(const PackageFile& package) {
  return Log("Sha256File", {package.Path()}).sha256;
}

bool SignedByOrvo(const PackageFile& package) {
  return Log("SignedByOrvo", {package.Path()}).signedByOrvo;
}

bool PackageIsRelease(const PackageFile& package, const std::string& version) {
  return Log("PackageIsRelease", {package.Path(), version}).packageIsRelease;
}

bool RunInstaller(const PackageFile& package) {
  return Log("RunInstaller", {package.Path()}).runInstallerOk;
}

int ShowMenu(const std::vector<MenuItem>& items) {
  std::vector<std::string> titles;
  for (const MenuItem& item : items) titles.push_back(item.title);
  const fake_platform::Results r = Log("ShowMenu", titles);
  fake_platform::Fake& fake = fake_platform::State();
  std::lock_guard<std::mutex> lock(fake.lock);
  // The call log has the titles only; the complete items are kept here.
  fake.menus.push_back(items);
  return r.menuChoice;
}

bool Message(const std::string& title, const std::string& text,
             bool withCancel) {
  const fake_platform::Results r =
      Log("Message", {title, text, withCancel ? "cancel" : "ok-only"});
  fake_platform::Fake& fake = fake_platform::State();
  std::lock_guard<std::mutex> lock(fake.lock);
  fake.messages.push_back({title, text, withCancel});
  return r.messageAnswer;
}

void OpenUrl(const std::string& url) { Log("OpenUrl", {url}); }

}  // namespace platform
