#import "shell/cocoa/menu_cocoa.hpp"

namespace app::cocoa {
namespace {

NSMenuItem* add_item(NSMenu* menu, NSString* title, SEL action, NSString* key,
                     NSEventModifierFlags modifiers = NSEventModifierFlagCommand) {
    NSMenuItem* item = [menu addItemWithTitle:title action:action keyEquivalent:key];
    item.keyEquivalentModifierMask = modifiers;
    return item;
}

/// A top-level menu of `bar` with this title.
NSMenu* add_menu(NSMenu* bar, NSString* title) {
    NSMenu* menu = [[NSMenu alloc] initWithTitle:title];
    NSMenuItem* item = [bar addItemWithTitle:title action:nil keyEquivalent:@""];
    item.submenu = menu;
    return menu;
}

/// The name the system shows for the application: the bundle's, else the program's.
NSString* application_name() {
    NSString* name = [[NSBundle mainBundle] objectForInfoDictionaryKey:@"CFBundleName"];
    return name.length > 0 ? name : [NSProcessInfo processInfo].processName;
}

}  // namespace

NSMenu* standard_menu_bar(NSApplication* application) {
    NSString* name = application_name();
    NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];

    NSMenu* app_menu = add_menu(bar, name);  // the system titles it with the bundle's name
    add_item(app_menu, [@"关于 " stringByAppendingString:name], @selector(orderFrontStandardAboutPanel:), @"");
    [app_menu addItem:[NSMenuItem separatorItem]];
    NSMenu* services = [[NSMenu alloc] initWithTitle:@"服务"];
    [app_menu addItemWithTitle:@"服务" action:nil keyEquivalent:@""].submenu = services;
    application.servicesMenu = services;
    [app_menu addItem:[NSMenuItem separatorItem]];
    add_item(app_menu, [@"隐藏 " stringByAppendingString:name], @selector(hide:), @"h");
    add_item(app_menu, @"隐藏其他", @selector(hideOtherApplications:), @"h",
             NSEventModifierFlagCommand | NSEventModifierFlagOption);
    add_item(app_menu, @"全部显示", @selector(unhideAllApplications:), @"");
    [app_menu addItem:[NSMenuItem separatorItem]];
    add_item(app_menu, [@"退出 " stringByAppendingString:name], @selector(terminate:), @"q");

    NSMenu* edit = add_menu(bar, @"编辑");
    add_item(edit, @"撤销", @selector(undo:), @"z");
    add_item(edit, @"重做", @selector(redo:), @"z", NSEventModifierFlagCommand | NSEventModifierFlagShift);
    [edit addItem:[NSMenuItem separatorItem]];
    add_item(edit, @"剪切", @selector(cut:), @"x");
    add_item(edit, @"拷贝", @selector(copy:), @"c");
    add_item(edit, @"粘贴", @selector(paste:), @"v");
    add_item(edit, @"全选", @selector(selectAll:), @"a");

    NSMenu* window = add_menu(bar, @"窗口");
    add_item(window, @"最小化", @selector(performMiniaturize:), @"m");
    add_item(window, @"缩放", @selector(performZoom:), @"");
    add_item(window, @"关闭", @selector(performClose:), @"w");
    [window addItem:[NSMenuItem separatorItem]];
    add_item(window, @"前置全部窗口", @selector(arrangeInFront:), @"");
    application.windowsMenu = window;

    return bar;
}

}  // namespace app::cocoa
