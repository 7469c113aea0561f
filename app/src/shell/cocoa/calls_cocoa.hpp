#pragma once

#import <WebKit/WebKit.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/page_calls.hpp"

/// Hands the bridge script's messages to `PageCalls` and their answers back
/// (WKScriptMessageHandlerWithReply): the answer text resolves the page's
/// promise, a refusal rejects it. Messages from anywhere but the bridge
/// script's world in the top frame of our own origin are refused.
@interface HBXCallHandler : NSObject <WKScriptMessageHandlerWithReply>
- (instancetype)initWithCalls:(std::shared_ptr<app::PageCalls>)calls NS_DESIGNATED_INITIALIZER;
- (instancetype)init NS_UNAVAILABLE;
@end

namespace app::cocoa {

/// Sets up `controller` for the page's calls: the bridge script injected at
/// document start into the top frame, in a content world of its own, and
/// `handler` in that world alone, where the page's own scripts cannot reach it.
void add_bridge(WKUserContentController* controller, HBXCallHandler* handler, const std::string& bridge_script);

/// Runs `job` on the main queue, soon; any thread.
void post_to_main(std::function<void()> job);

}  // namespace app::cocoa
