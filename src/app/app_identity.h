// How the desktop knows the updater's window: its names, the desktop entry it belongs to
// (which is also its Wayland app id) and its icon, drawn from the same SVG as the desktop
// icon.
#pragma once

#include <QIcon>

inline constexpr const char* kDesktopFileName = "com.quellpad.Updater";
// The program's name for people (message boxes); never added to the window's title.
inline constexpr const char* kAppDisplayName = "Quellpad Updater";

// Sets the application's names and desktop file name.
void applyAppIdentity();
// Sets the window icon. Drawing its sizes costs about as much as the window's first frame, so
// the updater does it just after that frame; the window manager picks the icon up then.
void applyAppIcon();

// The desktop icon, rendered at the sizes a window manager asks for.
QIcon appIcon();
