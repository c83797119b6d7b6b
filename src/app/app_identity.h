// How the desktop knows the updater's window: its names, the desktop entry it belongs to
// (which is also its Wayland app id) and its icon, drawn from the same SVG as the desktop
// icon.
#pragma once

#include <QIcon>

inline constexpr const char* kDesktopFileName = "com.quellpad.Updater";

// Sets the application's names, desktop file name and window icon.
void applyAppIdentity();

// The desktop icon, rendered at the sizes a window manager asks for.
QIcon appIcon();
