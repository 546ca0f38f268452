// HTTPS GET into memory and HTTPS download to a file, each on a private
// ephemeral URL session, waited for on the calling thread with a hard limit.
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <cstdint>
#include <memory>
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

namespace platform {
namespace {

constexpr NSUInteger kMaxBodyBytes = 65536;
constexpr int64_t kHttpGetWaitSeconds = 12;
constexpr int64_t kDownloadWaitSeconds = 610;

// The completion handler may run after the caller has given up waiting, so
// what it writes lives in shared state that the handler holds as well.
struct FetchState {
  NSInteger status = 0;
  NSData* body = nil;
};

struct DownloadState {
  bool ok = false;
};

// The URL when the text parses and its scheme is exactly "https".
NSURL* HttpsUrl(const std::string& text) {
  NSURL* url = [NSURL URLWithString:mac::FromUtf8(text)];
  if (url == nil || ![[url scheme] isEqualToString:@"https"]) return nil;
  return url;
}

NSURLSession* EphemeralSession(NSTimeInterval requestTimeout,
                               NSTimeInterval resourceTimeout) {
  NSURLSessionConfiguration* configuration =
      [NSURLSessionConfiguration ephemeralSessionConfiguration];
  [configuration setHTTPCookieAcceptPolicy:NSHTTPCookieAcceptPolicyNever];
  [configuration setHTTPShouldSetCookies:NO];
  [configuration setTimeoutIntervalForRequest:requestTimeout];
  [configuration setTimeoutIntervalForResource:resourceTimeout];
  [configuration setHTTPAdditionalHeaders:@{@"User-Agent" : @"Orvo"}];
  return [NSURLSession
      sessionWithConfiguration:configuration
                      delegate:[[OrvoDorezaHttpsOnlyRedirects alloc] init]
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
    NSURLSession* session = EphemeralSession(5.0, 10.0);
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    auto state = std::make_shared<FetchState>();
    NSURLSessionDataTask* task = [session
          dataTaskWithURL:target
        completionHandler:^(NSData* data, NSURLResponse* response,
                            NSError* error) {
          if (error == nil &&
              [response isKindOfClass:[NSHTTPURLResponse class]]) {
            state->status = [(NSHTTPURLResponse*)response statusCode];
            state->body = data;
          }
          dispatch_semaphore_signal(done);
        }];
    [task resume];
    const bool signalled = WaitFor(done, kHttpGetWaitSeconds);
    [session invalidateAndCancel];
    if (!signalled) return false;
    NSData* received = state->body;
    if (state->status != 200 || received == nil ||
        [received length] > kMaxBodyBytes) {
      return false;
    }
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
    NSURLSession* session = EphemeralSession(30.0, 600.0);
    NSString* destinationPath = mac::FromUtf8(destination);
    // Before the transfer, so that a failure never leaves an older file.
    [[NSFileManager defaultManager] removeItemAtPath:destinationPath
                                               error:nil];
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    auto state = std::make_shared<DownloadState>();
    NSURLSessionDownloadTask* task = [session
        downloadTaskWithURL:target
          completionHandler:^(NSURL* location, NSURLResponse* response,
                              NSError* error) {
            if (location != nil && error == nil &&
                [response isKindOfClass:[NSHTTPURLResponse class]] &&
                [(NSHTTPURLResponse*)response statusCode] == 200) {
              NSFileManager* files = [NSFileManager defaultManager];
              NSDictionary* attributes =
                  [files attributesOfItemAtPath:[location path] error:nil];
              const auto size = static_cast<int64_t>([attributes fileSize]);
              // The system deletes the temporary file when this handler
              // returns: it is moved into place here or not at all.
              if (size > 0 && size <= limitBytes) {
                state->ok = [files moveItemAtPath:[location path]
                                           toPath:destinationPath
                                            error:nil];
              }
            }
            dispatch_semaphore_signal(done);
          }];
    [task resume];
    const bool signalled = WaitFor(done, kDownloadWaitSeconds);
    [session invalidateAndCancel];
    return signalled && state->ok;
  }
}

}  // namespace platform
