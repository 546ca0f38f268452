// Pop-up menus at the pointer, modal alerts and browser links. All of them
// run on the main thread; their callers are there already.
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <string>
#include <vector>

#include "platform/mac/mac_text.h"
#include "platform/platform.h"

#if defined(__APPLE__) && !__has_feature(objc_arc)
#error "the macOS platform layer is built with automatic reference counting"
#endif

// AppKit delivers a menu choice to a target object: this one remembers the
// tag of the entry picked.
@interface OrvoDorezaMenuTarget : NSObject {
  NSInteger _chosen;
}
@property(nonatomic) NSInteger chosen;
- (void)pick:(NSMenuItem*)sender;
@end

@implementation OrvoDorezaMenuTarget
- (void)pick:(NSMenuItem*)sender {
  _chosen = [sender tag];
}
- (NSInteger)chosen {
  return _chosen;
}
- (void)setChosen:(NSInteger)chosen {
  _chosen = chosen;
}
@end

namespace platform {

int ShowMenu(const std::vector<MenuItem>& items) {
  @autoreleasepool {
    OrvoDorezaMenuTarget* target = [[OrvoDorezaMenuTarget alloc] init];
    [target setChosen:-1];
    NSMenu* menu = [[NSMenu alloc] initWithTitle:@""];
    // Every entry stays enabled whatever the responder chain says.
    [menu setAutoenablesItems:NO];
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuItem& item = items[i];
      if (item.title.empty()) {
        [menu addItem:[NSMenuItem separatorItem]];
        continue;
      }
      NSMenuItem* entry =
          [[NSMenuItem alloc] initWithTitle:mac::FromUtf8(item.title)
                                     action:@selector(pick:)
                              keyEquivalent:@""];
      [entry setTarget:target];
      // The position in the vector, separators counted.
      [entry setTag:static_cast<NSInteger>(i)];
      [entry setState:item.checkMark ? 1 : 0];
      [menu addItem:entry];
    }
    // Tracks the menu until it closes; a pick has called pick: by then.
    [menu popUpMenuPositioningItem:nil
                        atLocation:[NSEvent mouseLocation]
                            inView:nil];
    return static_cast<int>([target chosen]);
  }
}

bool Message(const std::string& title, const std::string& text,
             bool withCancel) {
  @autoreleasepool {
    NSAlert* alert = [[NSAlert alloc] init];
    [alert setMessageText:mac::FromUtf8(title)];
    [alert setInformativeText:mac::FromUtf8(text)];
    [alert addButtonWithTitle:@"OK"];
    if (withCancel) [alert addButtonWithTitle:@"Cancel"];
    return [alert runModal] == NSAlertFirstButtonReturn;
  }
}

void OpenUrl(const std::string& url) {
  @autoreleasepool {
    NSURL* parsed = [NSURL URLWithString:mac::FromUtf8(url)];
    if (parsed == nil) return;
    [[NSWorkspace sharedWorkspace] openURL:parsed];
  }
}

}  // namespace platform
