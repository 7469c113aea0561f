#pragma once

// Text between C++ (UTF-8 std::string) and Foundation (NSString). Objective-C++ only.
#import <Foundation/Foundation.h>

#include <string>
#include <string_view>

namespace app::cocoa {

/// `text` as an NSString; bytes that are not UTF-8 give an empty string, never nil.
inline NSString* to_ns(std::string_view text) {
    NSString* string = [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
    return string != nil ? string : @"";
}

/// `text` as UTF-8; empty for nil.
inline std::string to_string(NSString* text) {
    if (text == nil) return {};
    const char* bytes = text.UTF8String;
    return bytes != nullptr ? std::string(bytes) : std::string();
}

}  // namespace app::cocoa
