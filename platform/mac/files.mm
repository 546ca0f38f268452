// The settings and download folders, file digests and the hand-over of a
// package to the system's installer.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <CommonCrypto/CommonDigest.h>
#include <dispatch/dispatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/common/folders.h"
#include "platform/mac/mac_text.h"
#include "platform/platform.h"

#if defined(__APPLE__) && !__has_feature(objc_arc)
#error "the macOS platform layer is built with automatic reference counting"
#endif

namespace platform {
namespace {

constexpr size_t kDigestChunk = 65536;

}  // namespace

// The system names the folders; the rules for making them are the same as
// on every other system (platform/common).
std::string SettingsDir() {
  @autoreleasepool {
    NSArray* folders = NSSearchPathForDirectoriesInDomains(
        NSApplicationSupportDirectory, NSUserDomainMask, YES);
    if ([folders count] == 0) return "";
    const std::string path =
        common::JoinPath(mac::ToUtf8([folders objectAtIndex:0]), "Orvo/Doreza");
    return common::MakeFolders(path) ? path : std::string();
  }
}

std::string DownloadDir() {
  @autoreleasepool {
    const std::string path =
        common::JoinPath(mac::ToUtf8(NSTemporaryDirectory()), "Orvo");
    return common::IsPrivateFolder(path) ? path : std::string();
  }
}

std::string Sha256File(const PackageFile& package) {
  if (!package.IsOpen()) return "";
  CC_SHA256_CTX context;
  CC_SHA256_Init(&context);
  std::vector<unsigned char> chunk(kDigestChunk);
  // The open file from its start, whatever its offset.
  off_t offset = 0;
  for (;;) {
    const ssize_t got =
        pread(package.Descriptor(), chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return "";
    if (got == 0) break;
    CC_SHA256_Update(&context, chunk.data(), static_cast<CC_LONG>(got));
    offset += got;
  }
  unsigned char digest[CC_SHA256_DIGEST_LENGTH];
  CC_SHA256_Final(digest, &context);
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

bool RunInstaller(const PackageFile& package) {
  @autoreleasepool {
    if (!package.IsOpen()) return false;
    NSString* filePath = mac::FromUtf8(package.Path());
    // fileURLWithPath: wants a path; text that is not one opens nothing.
    if ([filePath length] == 0) return false;
    NSURL* file = [NSURL fileURLWithPath:filePath];
    if ([NSThread isMainThread]) {
      return [[NSWorkspace sharedWorkspace] openURL:file];
    }
    // AppKit is the main thread's; the worker waits for it there. Nothing
    // makes the main thread wait for the worker, so this cannot deadlock.
    __block BOOL opened = NO;
    dispatch_sync(dispatch_get_main_queue(), ^{
      opened = [[NSWorkspace sharedWorkspace] openURL:file];
    });
    return opened;
  }
}

}  // namespace platform
