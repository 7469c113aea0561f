#pragma once

#import <WebKit/WebKit.h>

/// Serves the embedded page files on the app scheme (`serve_app_request`),
/// each with the content-security policy; anything else is not found. Every
/// request is answered whole before `startURLSchemeTask` returns.
@interface HBXSchemeHandler : NSObject <WKURLSchemeHandler>
@end
