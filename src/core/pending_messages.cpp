#include "core/pending_messages.h"

#include <utility>

namespace {

std::function<void()> installedHook;
bool insideHook = false;

}  // namespace

std::function<void()> setPendingMessagesHook(std::function<void()> hook) {
  return std::exchange(installedHook, std::move(hook));
}

void letPendingMessagesThrough() {
  if (!installedHook || insideHook) return;
  insideHook = true;
  // A copy: the hook may install another one while it runs.
  const std::function<void()> hook = installedHook;
  hook();
  insideHook = false;
}
