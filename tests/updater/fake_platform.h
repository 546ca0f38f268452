// A programmable stand-in for the platform layer (platform/platform.h) for
// unit tests: every function returns what the test set and is recorded in a
// call log. Thread-safe, since updater threads call it too. A package that
// TakeDownload takes from "F/N.pkg" is "F/package-taken/N.pkg", open on
// /dev/null.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake_platform {

struct Results {
  std::string settingsDir;  // empty: no settings folder
  std::string downloadDir;  // empty: no download folder
  bool httpGetOk = false;
  std::string httpBody;     // given to HttpGet's caller when httpGetOk
  bool downloadOk = true;
  bool takeDownloadOk = true;
  std::string sha256;       // what Sha256File answers
  bool signedByOrvo = true;
  bool packageIsRelease = true;
  bool runInstallerOk = true;
  int menuChoice = -1;
  bool messageAnswer = true;  // what Message answers (OK)
};

inline constexpr char kTakenFolder[] = "package-taken";

struct Call {
  std::string name;               // the platform function, e.g. "Download"
  std::vector<std::string> args;  // its arguments as text
};

struct MessageCall {
  std::string title;
  std::string text;
  bool withCancel = false;
};

// Back to default results, an empty log and no hooks.
void Reset();
// Changes the results under the fake's lock.
void Set(const std::function<void(Results&)>& edit);

std::vector<Call> Calls();
std::vector<std::string> CallNames();
int CountCalls(const std::string& name);
// The arguments of every call of one function, in call order.
std::vector<std::vector<std::string>> ArgsOf(const std::string& name);
std::vector<MessageCall> Messages();
std::vector<std::vector<platform::MenuItem>> Menus();

// Runs inside Download (after it is logged, before it returns), outside the
// fake's lock, on the caller's thread: lets a test hold a download open.
void SetDownloadHook(std::function<void()> hook);
// Likewise for HttpGet.
void SetHttpGetHook(std::function<void()> hook);

}  // namespace fake_platform
