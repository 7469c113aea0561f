#pragma once

#import <WebKit/WebKit.h>

#include <memory>

#include "shell/page_calls.hpp"

/// Keeps the view on our own pages (`navigation_allowed`): a navigation
/// anywhere else, in any frame, is cancelled; a request for a new window,
/// from a link or from window.open, opens web addresses in the system
/// browser (`opens_in_browser`) and nothing else, and no second view is
/// made. Tells `PageCalls` of every document the top frame commits.
@interface HBXNavigationPolicy : NSObject <WKNavigationDelegate, WKUIDelegate>
- (instancetype)initWithCalls:(std::shared_ptr<app::PageCalls>)calls NS_DESIGNATED_INITIALIZER;
- (instancetype)init NS_UNAVAILABLE;
@end
