#pragma once

#import <AppKit/AppKit.h>

namespace app::cocoa {

/// The standard menu bar, in the interface's language: the application menu
/// (About, Services, Hide, Hide Others, Show All, Quit), Edit (Undo, Redo,
/// Cut, Copy, Paste, Select All; without it no shortcut reaches the web
/// view, so a key could not be pasted into a field) and Window (Minimize,
/// Zoom, Close, Bring All to Front). Every item goes to the first responder.
/// Also names the application's Services and Window menus.
NSMenu* standard_menu_bar(NSApplication* application);

}  // namespace app::cocoa
