#import "shell/cocoa/scheme_cocoa.hpp"

#include "shell/app_scheme.hpp"
#include "shell/cocoa/text_cocoa.hpp"

using app::cocoa::to_ns;
using app::cocoa::to_string;

@implementation HBXSchemeHandler

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
    NSURL* url = task.request.URL;
    const auto file = app::serve_app_request(to_string(url.absoluteString));
    if (!file) {
        [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain code:NSURLErrorFileDoesNotExist userInfo:nil]];
        return;
    }
    NSDictionary<NSString*, NSString*>* headers = @{
        @"Content-Type" : to_ns(file->content_type),
        @"Content-Length" : [NSString stringWithFormat:@"%zu", file->content.size()],
        @"Content-Security-Policy" : to_ns(app::content_security_policy),
    };
    NSHTTPURLResponse* response = [[NSHTTPURLResponse alloc] initWithURL:url
                                                              statusCode:200
                                                             HTTPVersion:@"HTTP/1.1"
                                                            headerFields:headers];
    [task didReceiveResponse:response];
    [task didReceiveData:[NSData dataWithBytes:file->content.data() length:file->content.size()]];
    [task didFinish];
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
    // Each task was answered whole when it started: nothing is left to stop.
}

@end
