#include "window_probe.h"

#include <windows.h>

#include "platform/windows/win32_text.h"

namespace probe {
namespace {

HWND real(std::uintptr_t window) {
  return reinterpret_cast<HWND>(window);
}

std::function<void(std::uintptr_t)> paintSeen;  // the PaintWatch's; one at a time

LRESULT CALLBACK sentMessage(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == WM_PAINT && paintSeen)
    paintSeen(reinterpret_cast<std::uintptr_t>(sent->hwnd));
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

PaintWatch::PaintWatch(std::function<void(std::uintptr_t window)> seen) {
  paintSeen = std::move(seen);
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, sentMessage, nullptr, GetCurrentThreadId());
}

PaintWatch::~PaintWatch() {
  if (hook_ != nullptr) UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
  paintSeen = nullptr;
}

bool buttonVisible(std::uintptr_t window) {
  const HWND button = FindWindowExW(real(window), nullptr, L"BUTTON", nullptr);
  return button != nullptr && IsWindowVisible(button) != FALSE;
}

std::uint32_t milliseconds() {
  return GetTickCount();
}

void pause(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

Size clientSize(std::uintptr_t window) {
  RECT client{};
  GetClientRect(real(window), &client);
  return {client.right - client.left, client.bottom - client.top};
}

std::string text(std::uintptr_t window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(real(window), buffer, 512);
  return win32::utf8FromWide(buffer);
}

std::string caption(std::uintptr_t window) {
  return text(window);
}

bool exists(std::uintptr_t window) {
  return IsWindow(real(window)) != FALSE;
}

bool visible(std::uintptr_t window) {
  return IsWindowVisible(real(window)) != FALSE;
}

std::uintptr_t focus() {
  return reinterpret_cast<std::uintptr_t>(GetFocus());
}

void pressKeyOnFocus(int virtualKey) {
  HWND target = GetFocus();
  const UINT scan = MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
  PostMessageW(target, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1 | (LPARAM(scan) << 16));
  PostMessageW(target, WM_KEYUP, static_cast<WPARAM>(virtualKey),
               1 | (LPARAM(scan) << 16) | (LPARAM(1) << 30) | (LPARAM(1) << 31));
}

void askToClose(std::uintptr_t window) {
  PostMessageW(real(window), WM_CLOSE, 0, 0);
}

std::uintptr_t openBox() {
  return reinterpret_cast<std::uintptr_t>(FindWindowW(L"QuellpadModelessBox", nullptr));
}

int boxCount() {
  int count = 0;
  EnumWindows(
      [](HWND window, LPARAM counter) -> BOOL {
        wchar_t className[32] = {};
        GetClassNameW(window, className, 32);
        if (lstrcmpW(className, L"QuellpadModelessBox") == 0) ++*reinterpret_cast<int*>(counter);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

std::vector<BoxButton> boxButtons(std::uintptr_t box) {
  std::vector<BoxButton> buttons;
  for (HWND child = GetWindow(real(box), GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    if (lstrcmpiW(className, L"Button") != 0) continue;
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
    buttons.push_back({text(reinterpret_cast<std::uintptr_t>(child)), style == BS_DEFPUSHBUTTON});
  }
  return buttons;
}

}  // namespace probe
