#import "shell/cocoa/navigation_cocoa.hpp"

#import <AppKit/AppKit.h>

#include <utility>

#include "shell/cocoa/text_cocoa.hpp"
#include "shell/navigation.hpp"

using app::cocoa::to_string;

namespace {

/// Hands a web address the page asked a new window for to the system browser.
void open_outside(NSURL* url) {
    if (url != nil && app::opens_in_browser(to_string(url.absoluteString))) {
        [[NSWorkspace sharedWorkspace] openURL:url];
    }
}

}  // namespace

@implementation HBXNavigationPolicy {
    std::shared_ptr<app::PageCalls> _calls;
}

- (instancetype)initWithCalls:(std::shared_ptr<app::PageCalls>)calls {
    if ((self = [super init])) {
        _calls = std::move(calls);
    }
    return self;
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    if (action.targetFrame == nil) {  // a link that asks for a new window
        open_outside(action.request.URL);
        decisionHandler(WKNavigationActionPolicyCancel);
        return;
    }
    // Top frame and subframes alike stay on our own scheme.
    const bool allowed = app::navigation_allowed(to_string(action.request.URL.absoluteString));
    decisionHandler(allowed ? WKNavigationActionPolicyAllow : WKNavigationActionPolicyCancel);
}

- (void)webView:(WKWebView*)webView didCommitNavigation:(WKNavigation*)navigation {
    _calls->page_committed(to_string(webView.URL.absoluteString));
}

- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
    // The page's process ended under it (killed, or out of memory): show the page again.
    [webView reload];
}

// A window the page opens by script (window.open) may be asked for here
// without the decision above; no second view is made either way.
- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)windowFeatures {
    open_outside(action.request.URL);
    return nil;
}

@end
