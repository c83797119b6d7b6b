// The one way the logic layers let the front end's pending messages through: between the
// records of an image load, between the slices of a wait on the boot loader, and while the
// device works on a packet of the stream. A window repaints and animates there, and takes its
// close box and device changes; a terminal takes its signals.
//
// The rule for re-entry, for every caller alike: while the hook runs, a call made from inside
// it (an exchange made by a handler, say) lets nothing through; it returns at once.
#pragma once

#include <functional>

// Installs `hook` (an empty one: none) and returns the one it replaces, so that a caller that
// installs a hook for a while can put the previous one back.
std::function<void()> setPendingMessagesHook(std::function<void()> hook);

// Calls the installed hook, unless none is installed or it is already running.
void letPendingMessagesThrough();
