#import "shell/cocoa/notify_cocoa.hpp"

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

#include <iostream>

#include "shell/cocoa/text_cocoa.hpp"

/// Shows our notifications as banners even while the window is in front,
/// where an installation usually ends.
@interface HBXNotificationPresenter : NSObject <UNUserNotificationCenterDelegate>
@end

@implementation HBXNotificationPresenter
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler {
    completionHandler(UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionList);
}
@end

namespace app::cocoa {
namespace {

/// Whether this run has asked the user's permission yet; main queue only.
bool permission_asked = false;

/// The Notification Center serves bundled applications only, and raises an
/// exception for a bare executable (a build run from its folder, or tests).
UNUserNotificationCenter* notification_center() {
    if ([NSBundle mainBundle].bundleIdentifier == nil) return nil;
    return [UNUserNotificationCenter currentNotificationCenter];
}

/// Says on standard error why a notification was not shown. The system often
/// refuses an application signed ad hoc, and takes every ad-hoc build for a
/// new application; a release signed with a Developer ID keeps its answer.
void report(const char* what, NSError* error) {
    std::cerr << "harbix: " << what;
    if (error != nil) std::cerr << ": " << error.localizedDescription.UTF8String;
    std::cerr << '\n';
}

/// Without a notification, the Dock icon bounces once, so the end of an
/// installation is still noticed while the window is behind others.
void ask_attention() {
    dispatch_async(dispatch_get_main_queue(), ^{
      [NSApp requestUserAttention:NSInformationalRequest];
    });
}

void add_request(UNUserNotificationCenter* center, NSString* title, NSString* body) {
    UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
    content.title = title;
    content.body = body;
    UNNotificationRequest* request = [UNNotificationRequest requestWithIdentifier:[NSUUID UUID].UUIDString
                                                                          content:content
                                                                          trigger:nil];
    [center addNotificationRequest:request
             withCompletionHandler:^(NSError* error) {
               if (error == nil) return;
               report("the notification could not be shown", error);
               ask_attention();
             }];
}

}  // namespace

void prepare_notifications() {
    // The center keeps its delegate weakly: this one lives as long as the process.
    static HBXNotificationPresenter* presenter = [[HBXNotificationPresenter alloc] init];
    notification_center().delegate = presenter;
}

void post_notification(std::string_view title, std::string_view body) {
    @autoreleasepool {  // on a worker thread, which has none of its own
        NSString* heading = to_ns(title);
        NSString* text = to_ns(body);
        dispatch_async(dispatch_get_main_queue(), ^{
          UNUserNotificationCenter* center = notification_center();
          if (center == nil) {
              ask_attention();
              return;
          }
          if (!permission_asked) {
              // The one time the user is asked; a refusal stands and is not asked again.
              permission_asked = true;
              [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                                    completionHandler:^(BOOL granted, NSError* error) {
                                      if (granted) {
                                          add_request(center, heading, text);
                                          return;
                                      }
                                      report("notifications are not allowed", error);
                                      ask_attention();
                                    }];
              return;
          }
          [center getNotificationSettingsWithCompletionHandler:^(UNNotificationSettings* settings) {
            const UNAuthorizationStatus status = settings.authorizationStatus;
            if (status == UNAuthorizationStatusAuthorized || status == UNAuthorizationStatusProvisional) {
                add_request(center, heading, text);
            } else {
                ask_attention();
            }
          }];
        });
    }
}

}  // namespace app::cocoa
