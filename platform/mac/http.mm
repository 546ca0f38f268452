// HTTPS GET into memory and HTTPS download to a file, each on a private
// ephemeral URL session, waited for on the calling thread with a hard limit.
// The delegates only report NSURLSession's events to a TransferPolicy and
// carry out its answers (go on, cancel, move the file into place); the
// policy decides, and is tested with these event orders on every platform.
#import <Foundation/Foundation.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/common/folders.h"
#include "platform/common/transfer_policy.h"
#include "platform/mac/mac_text.h"
#include "platform/platform.h"

#if defined(__APPLE__) && !__has_feature(objc_arc)
#error "the macOS platform layer is built with automatic reference counting"
#endif

using platform::common::TransferPolicy;

namespace platform {
namespace {

// The status of an HTTP response; 0 for anything else.
long StatusOf(NSURLResponse* response) {
  if (![response isKindOfClass:[NSHTTPURLResponse class]]) return 0;
  return static_cast<long>([(NSHTTPURLResponse*)response statusCode]);
}

}  // namespace
}  // namespace platform

// The session keeps its delegate, and so the policy, alive after the caller
// has stopped waiting: late events reach a policy that ignores them.
@interface OrvoDorezaTransferDelegate : NSObject <NSURLSessionTaskDelegate> {
 @public
  std::shared_ptr<TransferPolicy> policy;
}
@end

@implementation OrvoDorezaTransferDelegate
- (void)URLSession:(NSURLSession*)session
                          task:(NSURLSessionTask*)task
    willPerformHTTPRedirection:(NSHTTPURLResponse*)response
                    newRequest:(NSURLRequest*)request
             completionHandler:(void (^)(NSURLRequest*))completionHandler {
  (void)session;
  (void)task;
  (void)response;
  const std::string target =
      platform::mac::ToUtf8([[request URL] absoluteString]);
  completionHandler(policy->Redirect(target) ? request : nil);
}

- (void)URLSession:(NSURLSession*)session
                    task:(NSURLSessionTask*)task
    didCompleteWithError:(NSError*)error {
  (void)session;
  (void)task;
  policy->Finished(error == nil);
}
@end

@interface OrvoDorezaFetchDelegate
    : OrvoDorezaTransferDelegate <NSURLSessionDataDelegate>
@end

@implementation OrvoDorezaFetchDelegate
- (void)URLSession:(NSURLSession*)session
              dataTask:(NSURLSessionDataTask*)dataTask
    didReceiveResponse:(NSURLResponse*)response
     completionHandler:
         (void (^)(NSURLSessionResponseDisposition))completionHandler {
  (void)session;
  (void)dataTask;
  const bool goOn = policy->Response(platform::StatusOf(response),
                                     [response expectedContentLength]);
  completionHandler(goOn ? NSURLSessionResponseAllow
                         : NSURLSessionResponseCancel);
}

- (void)URLSession:(NSURLSession*)session
          dataTask:(NSURLSessionDataTask*)dataTask
    didReceiveData:(NSData*)data {
  (void)session;
  if (!policy->Data(static_cast<const char*>([data bytes]), [data length])) {
    [dataTask cancel];
  }
}
@end

@interface OrvoDorezaDownloadDelegate
    : OrvoDorezaTransferDelegate <NSURLSessionDownloadDelegate> {
 @public
  NSString* destination;
}
@end

@implementation OrvoDorezaDownloadDelegate
- (void)URLSession:(NSURLSession*)session
                 downloadTask:(NSURLSessionDownloadTask*)downloadTask
                 didWriteData:(int64_t)bytesWritten
            totalBytesWritten:(int64_t)totalBytesWritten
    totalBytesExpectedToWrite:(int64_t)totalBytesExpectedToWrite {
  (void)session;
  (void)totalBytesWritten;
  if (!policy->Response(platform::StatusOf([downloadTask response]),
                        totalBytesExpectedToWrite) ||
      !policy->Data(nullptr, static_cast<size_t>(bytesWritten))) {
    [downloadTask cancel];
  }
}

- (void)URLSession:(NSURLSession*)session
                 downloadTask:(NSURLSessionDownloadTask*)downloadTask
    didFinishDownloadingToURL:(NSURL*)location {
  (void)session;
  if (location == nil ||
      !policy->Response(platform::StatusOf([downloadTask response]), -1)) {
    return;
  }
  NSFileManager* files = [NSFileManager defaultManager];
  NSDictionary* attributes = [files attributesOfItemAtPath:[location path]
                                                     error:nil];
  if (attributes == nil) return;
  // The system deletes the temporary file when this returns: it is moved
  // into place here, when the policy allows, or not at all.
  if (policy->ClaimPlacement(static_cast<int64_t>([attributes fileSize]))) {
    policy->Placed([files moveItemAtPath:[location path]
                                  toPath:destination
                                   error:nil]);
  }
}
@end

namespace platform {
namespace {

// The URL when the text is an https address and parses.
NSURL* HttpsUrl(const std::string& text) {
  if (!common::IsHttpsAddress(text)) return nil;
  return [NSURL URLWithString:mac::FromUtf8(text)];
}

double Seconds(std::chrono::milliseconds limit) {
  return std::chrono::duration<double>(limit).count();
}

NSURLSession* EphemeralSession(OrvoDorezaTransferDelegate* delegate) {
  const common::TransferRules& rules = delegate->policy->Rules();
  NSURLSessionConfiguration* configuration =
      [NSURLSessionConfiguration ephemeralSessionConfiguration];
  [configuration setHTTPCookieAcceptPolicy:NSHTTPCookieAcceptPolicyNever];
  [configuration setHTTPShouldSetCookies:NO];
  [configuration setTimeoutIntervalForRequest:Seconds(rules.idleLimit)];
  [configuration setTimeoutIntervalForResource:Seconds(rules.transferLimit)];
  [configuration setHTTPAdditionalHeaders:@{@"User-Agent" : @"Orvo"}];
  return [NSURLSession sessionWithConfiguration:configuration
                                       delegate:delegate
                                  delegateQueue:nil];
}

}  // namespace

bool HttpGet(const std::string& url, std::string& body) {
  @autoreleasepool {
    NSURL* target = HttpsUrl(url);
    if (target == nil) return false;
    OrvoDorezaFetchDelegate* fetch = [[OrvoDorezaFetchDelegate alloc] init];
    fetch->policy = std::make_shared<TransferPolicy>(common::PageRules());
    NSURLSession* session = EphemeralSession(fetch);
    [[session dataTaskWithURL:target] resume];
    const bool ok = fetch->policy->Await();
    [session invalidateAndCancel];
    if (!ok) return false;
    body = fetch->policy->TakeBody();
    return true;
  }
}

bool Download(const std::string& url, const std::string& destination,
              int64_t limitBytes) {
  @autoreleasepool {
    NSURL* target = HttpsUrl(url);
    if (target == nil) return false;
    OrvoDorezaDownloadDelegate* download =
        [[OrvoDorezaDownloadDelegate alloc] init];
    download->policy =
        std::make_shared<TransferPolicy>(common::DownloadRules(limitBytes));
    download->destination = mac::FromUtf8(destination);
    // Before the transfer, so that a failure never leaves an older file.
    common::RemoveFile(destination);
    NSURLSession* session = EphemeralSession(download);
    [[session downloadTaskWithURL:target] resume];
    const bool ok = download->policy->Await();
    [session invalidateAndCancel];
    if (!ok) common::RemoveFile(destination);
    return ok;
  }
}

}  // namespace platform
