// Declarations macOS has and GNUstep lacks, force-included ahead of each
// file under check: the subset of URL sessions the platform layer uses
// (GNUstep's are compiled out without its libdispatch build) and NSMenu's
// pop-up at a location. As Apple's Foundation and AppKit documentation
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
@end

@interface NSURLSessionTask : NSObject
- (void)resume;
@end

@interface NSURLSessionDataTask : NSURLSessionTask
@end

@interface NSURLSessionDownloadTask : NSURLSessionTask
@end

@interface NSURLSession : NSObject
+ (NSURLSession*)sessionWithConfiguration:
    (NSURLSessionConfiguration*)configuration;
+ (NSURLSession*)sessionWithConfiguration:
                     (NSURLSessionConfiguration*)configuration
                                 delegate:(id<NSURLSessionDelegate>)delegate
                            delegateQueue:(NSOperationQueue*)queue;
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

// GCC's runtime spells nil as (id)0, which C++ will not pass as an NSError**
// or a block; Apple's headers make it nullptr in C++.
#undef nil
#define nil nullptr
