#import "shell/cocoa/calls_cocoa.hpp"

#include <optional>
#include <utility>

#include "shell/app_scheme.hpp"
#include "shell/cocoa/text_cocoa.hpp"

using app::cocoa::to_ns;
using app::cocoa::to_string;

namespace {

/// A string value of the message's body; nothing when it is not one.
std::optional<std::string> string_value(id value) {
    if (![value isKindOfClass:[NSString class]]) return std::nullopt;
    NSString* text = value;
    return to_string(text);
}

/// Whether a message comes from where alone the bridge script runs.
bool from_bridge_script(WKScriptMessage* message) {
    WKFrameInfo* frame = message.frameInfo;
    WKSecurityOrigin* origin = frame.securityOrigin;
    return [message.world.name isEqualToString:to_ns(app::bridge_world)] && frame.isMainFrame && origin != nil &&
           app::is_app_origin(to_string(origin.protocol), to_string(origin.host), static_cast<int>(origin.port));
}

}  // namespace

@implementation HBXCallHandler {
    std::shared_ptr<app::PageCalls> _calls;
}

- (instancetype)initWithCalls:(std::shared_ptr<app::PageCalls>)calls {
    if ((self = [super init])) {
        _calls = std::move(calls);
    }
    return self;
}

// Nullability left unsaid here: _Nullable is a Clang extension that
// -Wpedantic refuses.
- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id reply, NSString* errorMessage))replyHandler {
    if (!from_bridge_script(message)) {
        replyHandler(nil, @"calls come only from the application's own page");
        return;
    }
    std::optional<std::string> name;
    std::optional<std::string> args;
    if ([message.body isKindOfClass:[NSDictionary class]]) {
        NSDictionary* body = message.body;
        name = string_value(body[@"name"]);
        args = string_value(body[@"args"]);
    }
    // Kept until the answer comes, on the main queue, or dropped with the page.
    void (^reply)(id, NSString*) = [replyHandler copy];
    app::PageCalls::Reply answer = [reply](const std::string& text) { reply(to_ns(text), nil); };
    if (const auto refused = _calls->take(name, args, std::move(answer))) {
        replyHandler(nil, to_ns(*refused));
    }
}

@end

namespace app::cocoa {

void add_bridge(WKUserContentController* controller, HBXCallHandler* handler, const std::string& bridge_script) {
    WKContentWorld* world = [WKContentWorld worldWithName:to_ns(bridge_world)];
    [controller addScriptMessageHandlerWithReply:handler contentWorld:world name:to_ns(bridge_handler)];
    WKUserScript* script = [[WKUserScript alloc] initWithSource:to_ns(bridge_script)
                                                  injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                               forMainFrameOnly:YES
                                                 inContentWorld:world];
    [controller addUserScript:script];
}

void post_to_main(std::function<void()> job) {
    // The block holds its own copy of the job until it has run.
    dispatch_async(dispatch_get_main_queue(), ^{
      job();
    });
}

}  // namespace app::cocoa
