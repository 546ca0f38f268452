// HTTPS GET into memory and HTTPS download to a file, each on a private
// ephemeral URL session, waited for on the calling thread with a hard limit.
// Both stream through a delegate that enforces the size limit while the body
// arrives.
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <cstdint>
#include <string>

#include "platform/mac/mac_text.h"
#include "platform/platform.h"

#if defined(__APPLE__) && !__has_feature(objc_arc)
#error "the macOS platform layer is built with automatic reference counting"
#endif

// Follows a redirect only to another https address: the scheme check made
// before the request must hold for every address the body comes from.
@interface OrvoDorezaHttpsOnlyRedirects : NSObject <NSURLSessionTaskDelegate>
@end

@implementation OrvoDorezaHttpsOnlyRedirects
- (void)URLSession:(NSURLSession*)session
                          task:(NSURLSessionTask*)task
    willPerformHTTPRedirection:(NSHTTPURLResponse*)response
                    newRequest:(NSURLRequest*)request
             completionHandler:(void (^)(NSURLRequest*))completionHandler {
  (void)session;
  (void)task;
  (void)response;
  const bool https = [[[request URL] scheme] isEqualToString:@"https"];
  completionHandler(https ? request : nil);
}
@end

// Collects a GET's body as it arrives and cancels the transfer as soon as
// it grows past the limit, so an oversized answer is never held whole. The
// session keeps the delegate alive after the caller has stopped waiting.
@interface OrvoDorezaFetchDelegate
    : OrvoDorezaHttpsOnlyRedirects <NSURLSessionDataDelegate> {
 @public
  NSUInteger limit;
  dispatch_semaphore_t done;
  NSMutableData* body;
  NSInteger status;
  BOOL failed;
}
@end

@implementation OrvoDorezaFetchDelegate
- (void)URLSession:(NSURLSession*)session
              dataTask:(NSURLSessionDataTask*)dataTask
    didReceiveResponse:(NSURLResponse*)response
     completionHandler:
         (void (^)(NSURLSessionResponseDisposition))completionHandler {
  (void)session;
  (void)dataTask;
  // An announced length over the limit is refused before any byte of it.
  const long long expected = [response expectedContentLength];
  if (expected > static_cast<long long>(limit)) {
    failed = YES;
    completionHandler(NSURLSessionResponseCancel);
    return;
  }
  completionHandler(NSURLSessionResponseAllow);
}

- (void)URLSession:(NSURLSession*)session
          dataTask:(NSURLSessionDataTask*)dataTask
    didReceiveData:(NSData*)data {
  (void)session;
  if (failed) return;
  if ([data length] > limit - [body length]) {
    failed = YES;
    [dataTask cancel];
    return;
  }
  [body appendData:data];
}

- (void)URLSession:(NSURLSession*)session
                    task:(NSURLSessionTask*)task
    didCompleteWithError:(NSError*)error {
  (void)session;
  NSURLResponse* response = [task response];
  if (error != nil || ![response isKindOfClass:[NSHTTPURLResponse class]]) {
    failed = YES;
  } else {
    status = [(NSHTTPURLResponse*)response statusCode];
  }
  dispatch_semaphore_signal(done);
}
@end

// Watches a download as the system writes it and cancels it once it grows
// past the limit; moves the finished file into place before the system
// deletes it.
@interface OrvoDorezaDownloadDelegate
    : OrvoDorezaHttpsOnlyRedirects <NSURLSessionDownloadDelegate> {
 @public
  int64_t limit;
  dispatch_semaphore_t done;
  NSString* destination;
  BOOL ok;
  BOOL failed;
}
@end

@implementation OrvoDorezaDownloadDelegate
- (void)URLSession:(NSURLSession*)session
                 downloadTask:(NSURLSessionDownloadTask*)downloadTask
                 didWriteData:(int64_t)bytesWritten
            totalBytesWritten:(int64_t)totalBytesWritten
    totalBytesExpectedToWrite:(int64_t)totalBytesExpectedToWrite {
  (void)session;
  (void)bytesWritten;
  if (totalBytesWritten > limit || totalBytesExpectedToWrite > limit) {
    failed = YES;
    [downloadTask cancel];
  }
}

- (void)URLSession:(NSURLSession*)session
                 downloadTask:(NSURLSessionDownloadTask*)downloadTask
    didFinishDownloadingToURL:(NSURL*)location {
  (void)session;
  NSURLResponse* response = [downloadTask response];
  if (failed || location == nil ||
      ![response isKindOfClass:[NSHTTPURLResponse class]] ||
      [(NSHTTPURLResponse*)response statusCode] != 200) {
    return;
  }
  NSFileManager* files = [NSFileManager defaultManager];
  NSDictionary* attributes = [files attributesOfItemAtPath:[location path]
                                                     error:nil];
  const auto size = static_cast<int64_t>([attributes fileSize]);
  // The system deletes the temporary file when this returns: it is moved
  // into place here or not at all.
  if (size > 0 && size <= limit) {
    ok = [files moveItemAtPath:[location path]
                        toPath:destination
                         error:nil];
  }
}

- (void)URLSession:(NSURLSession*)session
                    task:(NSURLSessionTask*)task
    didCompleteWithError:(NSError*)error {
  (void)session;
  (void)task;
  if (error != nil) failed = YES;
  dispatch_semaphore_signal(done);
}
@end

namespace platform {
namespace {

constexpr NSUInteger kMaxBodyBytes = 65536;
constexpr int64_t kHttpGetWaitSeconds = 12;
constexpr int64_t kDownloadWaitSeconds = 610;

// The URL when the text parses and its scheme is exactly "https".
NSURL* HttpsUrl(const std::string& text) {
  NSURL* url = [NSURL URLWithString:mac::FromUtf8(text)];
  if (url == nil || ![[url scheme] isEqualToString:@"https"]) return nil;
  return url;
}

NSURLSession* EphemeralSession(NSTimeInterval requestTimeout,
                               NSTimeInterval resourceTimeout,
                               id<NSURLSessionDelegate> delegate) {
  NSURLSessionConfiguration* configuration =
      [NSURLSessionConfiguration ephemeralSessionConfiguration];
  [configuration setHTTPCookieAcceptPolicy:NSHTTPCookieAcceptPolicyNever];
  [configuration setHTTPShouldSetCookies:NO];
  [configuration setTimeoutIntervalForRequest:requestTimeout];
  [configuration setTimeoutIntervalForResource:resourceTimeout];
  [configuration setHTTPAdditionalHeaders:@{@"User-Agent" : @"Orvo"}];
  return [NSURLSession sessionWithConfiguration:configuration
                                       delegate:delegate
                                  delegateQueue:nil];
}

// True when the signal came within `seconds`.
bool WaitFor(dispatch_semaphore_t done, int64_t seconds) {
  return dispatch_semaphore_wait(
             done, dispatch_time(DISPATCH_TIME_NOW,
                                 seconds * static_cast<int64_t>(NSEC_PER_SEC))) ==
         0;
}

}  // namespace

bool HttpGet(const std::string& url, std::string& body) {
  @autoreleasepool {
    NSURL* target = HttpsUrl(url);
    if (target == nil) return false;
    OrvoDorezaFetchDelegate* fetch = [[OrvoDorezaFetchDelegate alloc] init];
    fetch->limit = kMaxBodyBytes;
    fetch->done = dispatch_semaphore_create(0);
    fetch->body = [NSMutableData data];
    NSURLSession* session = EphemeralSession(5.0, 10.0, fetch);
    [[session dataTaskWithURL:target] resume];
    const bool signalled = WaitFor(fetch->done, kHttpGetWaitSeconds);
    [session invalidateAndCancel];
    // After a time-out the delegate may still be running: read nothing.
    if (!signalled || fetch->failed || fetch->status != 200) return false;
    NSData* received = fetch->body;
    if ([received length] == 0) {
      body.clear();
    } else {
      body.assign(static_cast<const char*>([received bytes]),
                  [received length]);
    }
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
    download->limit = limitBytes;
    download->done = dispatch_semaphore_create(0);
    download->destination = mac::FromUtf8(destination);
    // Before the transfer, so that a failure never leaves an older file.
    [[NSFileManager defaultManager] removeItemAtPath:download->destination
                                               error:nil];
    NSURLSession* session = EphemeralSession(30.0, 600.0, download);
    [[session downloadTaskWithURL:target] resume];
    const bool signalled = WaitFor(download->done, kDownloadWaitSeconds);
    [session invalidateAndCancel];
    if (!signalled) return false;
    if (download->failed && download->ok) {
      // Moved into place, then the transfer reported an error after all.
      [[NSFileManager defaultManager] removeItemAtPath:download->destination
                                                 error:nil];
    }
    return download->ok && !download->failed;
  }
}

}  // namespace platform
