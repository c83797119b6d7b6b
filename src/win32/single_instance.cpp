#include "win32/single_instance.h"

#include <windows.h>

#include "win32/native_window.h"

namespace win32ui {
namespace {

constexpr wchar_t kMutexName[] = L"Local\\QuellpadUpdater.Window";
constexpr int kLookForWindowMs = 5000;
constexpr int kLookAgainMs = 50;

}  // namespace

SessionInstance::SessionInstance() {
  mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
  // The mutex exists already: another updater made it. (Without a mutex at all, the system
  // would not say; one window is better than none, so this one goes on.)
  anotherRuns_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

SessionInstance::~SessionInstance() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

bool SessionInstance::bringFirstForward() const {
  for (int waited = 0; waited <= kLookForWindowMs; waited += kLookAgainMs) {
    if (HWND first = FindWindowW(kWindowClassName, nullptr)) {
      if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
      // A window this process is allowed to bring forward: the user started this process,
      // so it holds the foreground right that it passes on.
      AllowSetForegroundWindow(ASFW_ANY);
      SetForegroundWindow(first);
      return true;
    }
    Sleep(kLookAgainMs);
  }
  return false;
}

}  // namespace win32ui
