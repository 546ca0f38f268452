// Declarations macOS has and GNUstep lacks, force-included ahead of each
// file under check: the subset of URL sessions the platform layer uses
// (GNUstep's are compiled out without its libdispatch build), NSMenu's
// pop-up at a location and a posix_spawn flag of Apple's. As Apple's Foundation and AppKit documentation
// declares them. For the syntax check only.
#pragma once

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

@class NSURLSession;
@class NSURLSessionTask;

@interface NSURLSessionConfiguration : NSObject
+ (NSURLSessionConfiguration*)ephemeralSessionConfiguration;
- (void)setHTTPCookieAcceptPolicy:(NSHTTPCookieAcceptPolicy)policy;
- (void)setHTTPShouldSetCookies:(BOOL)flag;
- (void)setTimeoutIntervalForRequest:(NSTimeInterval)interval;
- (void)setTimeoutIntervalForResource:(NSTimeInterval)interval;
- (void)setHTTPAdditionalHeaders:(NSDictionary*)headers;
@end

@protocol NSURLSessionDelegate <NSObject>
@end

@protocol NSURLSessionTaskDelegate <NSURLSessionDelegate>
@optional
- (void)URLSession:(NSURLSession*)session
                          task:(NSURLSessionTask*)task
    willPerformHTTPRedirection:(NSHTTPURLResponse*)response
                    newRequest:(NSURLRequest*)request
             completionHandler:(void (^)(NSURLRequest*))completionHandler;
- (void)URLSession:(NSURLSession*)session
                    task:(NSURLSessionTask*)task
    didCompleteWithError:(NSError*)error;
@end

@interface NSURLSessionTask : NSObject
- (void)resume;
- (void)cancel;
- (NSURLResponse*)response;
@end

@interface NSURLSessionDataTask : NSURLSessionTask
@end

@interface NSURLSessionDownloadTask : NSURLSessionTask
@end

typedef NS_ENUM(NSInteger, NSURLSessionResponseDisposition) {
  NSURLSessionResponseCancel = 0,
  NSURLSessionResponseAllow = 1,
};

@protocol NSURLSessionDataDelegate <NSURLSessionTaskDelegate>
@optional
- (void)URLSession:(NSURLSession*)session
              dataTask:(NSURLSessionDataTask*)dataTask
    didReceiveResponse:(NSURLResponse*)response
     completionHandler:
         (void (^)(NSURLSessionResponseDisposition))completionHandler;
- (void)URLSession:(NSURLSession*)session
          dataTask:(NSURLSessionDataTask*)dataTask
    didReceiveData:(NSData*)data;
@end

@protocol NSURLSessionDownloadDelegate <NSURLSessionTaskDelegate>
- (void)URLSession:(NSURLSession*)session
                 downloadTask:(NSURLSessionDownloadTask*)downloadTask
    didFinishDownloadingToURL:(NSURL*)location;
@optional
- (void)URLSession:(NSURLSession*)session
                 downloadTask:(NSURLSessionDownloadTask*)downloadTask
                 didWriteData:(int64_t)bytesWritten
            totalBytesWritten:(int64_t)totalBytesWritten
    totalBytesExpectedToWrite:(int64_t)totalBytesExpectedToWrite;
@end

@interface NSURLSession : NSObject
+ (NSURLSession*)sessionWithConfiguration:
    (NSURLSessionConfiguration*)configuration;
+ (NSURLSession*)sessionWithConfiguration:
                     (NSURLSessionConfiguration*)configuration
                                 delegate:(id<NSURLSessionDelegate>)delegate
                            delegateQueue:(NSOperationQueue*)queue;
- (NSURLSessionDataTask*)dataTaskWithURL:(NSURL*)url;
- (NSURLSessionDownloadTask*)downloadTaskWithURL:(NSURL*)url;
- (NSURLSessionDataTask*)dataTaskWithURL:(NSURL*)url
                       completionHandler:
                           (void (^)(NSData*, NSURLResponse*,
                                     NSError*))completionHandler;
- (NSURLSessionDownloadTask*)downloadTaskWithURL:(NSURL*)url
                               completionHandler:
                                   (void (^)(NSURL*, NSURLResponse*,
                                             NSError*))completionHandler;
- (void)invalidateAndCancel;
@end

@interface NSMenu (MacOnly)
- (BOOL)popUpMenuPositioningItem:(NSMenuItem*)item
                      atLocation:(NSPoint)location
                          inView:(NSView*)view;
@end

// Apple's posix_spawn flag that closes every descriptor the file actions do
// not name in the child (spawn.h on macOS).
#include <spawn.h>
#ifndef POSIX_SPAWN_CLOEXEC_DEFAULT
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000
#endif

// GCC's runtime spells nil as (id)0, which C++ will not pass as an NSError**
// or a block; Apple's headers make it nullptr in C++.
#undef nil
#define nil nullptr
