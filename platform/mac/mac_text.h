// Text between the platform interface (UTF-8 standard strings) and
// Foundation. Included by the Objective-C++ files only.
#pragma once

#import <Foundation/Foundation.h>

#include <string>

namespace platform::mac {

// Text that is not valid UTF-8 becomes the empty string, never nil.
inline NSString* FromUtf8(const std::string& text) {
  NSString* string = [[NSString alloc] initWithBytes:text.data()
                                              length:text.size()
                                            encoding:NSUTF8StringEncoding];
  return string != nil ? string : @"";
}

inline std::string ToUtf8(NSString* string) {
  const char* utf8 = [string UTF8String];
  return utf8 != nullptr ? std::string(utf8) : std::string();
}

}  // namespace platform::mac
