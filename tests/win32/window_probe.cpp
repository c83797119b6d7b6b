/*
 * Observes and drives real windows through Win32 calls, with handles passed in and out as plain
 * integers. Queries such as text, visibility and box buttons are answered at once, while key
 * presses, close requests and tasks are posted and take effect when the thread next handles its
 * messages. Paints and accessibility events arrive through system hooks, whose callbacks carry no
 * pointer of the caller's; they therefore share file-level state with PaintWatch and
 * EventListener, which allows one live object of each kind at a time.
 */
#include "window_probe.h"

#include <memory>

#include <windows.h>
#include <oleacc.h>

#include "platform/windows/win32_text.h"

namespace probe {
namespace {

HWND real(std::uintptr_t window) {
  return reinterpret_cast<HWND>(window);
}

std::function<void(std::uintptr_t)> paintSeen;  // the PaintWatch's; one at a time

// This kind of hook runs for sent messages, such as the WM_PAINT that UpdateWindow sends, before
// the window procedure gets them. lParam may be read as a CWPSTRUCT when the code is HC_ACTION, so
// that test comes first.
LRESULT CALLBACK sentMessage(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->message == WM_PAINT && paintSeen)
    paintSeen(reinterpret_cast<std::uintptr_t>(sent->hwnd));
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::string nameOf(IAccessible* object, VARIANT child) {
  BSTR name = nullptr;
  std::string text;
  if (object->get_accName(child, &name) == S_OK && name != nullptr)
    text = win32::utf8FromWide(name);
  // The caller owns the name it was given; SysFreeString accepts null, so an object without a name
  // needs no branch.
  SysFreeString(name);
  return text;
}

std::vector<HeardEvent> heardEvents;  // the listener's; one listener at a time

void CALLBACK onEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD,
                      DWORD) {
  // The hook is set for a range of event numbers, and the other events between its two ends are
  // dropped here.
  if (event != EVENT_OBJECT_NAMECHANGE && event != EVENT_OBJECT_LIVEREGIONCHANGED) return;
  HeardEvent heard;
  heard.liveRegion = event == EVENT_OBJECT_LIVEREGIONCHANGED;
  heard.window = reinterpret_cast<std::uintptr_t>(window);
  heard.clientObject = object == OBJID_CLIENT;
  IAccessible* source = nullptr;
  VARIANT which;
  VariantInit(&which);
  if (AccessibleObjectFromEvent(window, static_cast<DWORD>(object), static_cast<DWORD>(child),
                                &source, &which) == S_OK &&
      source != nullptr) {
    heard.name = nameOf(source, which);
    source->Release();
  }
  VariantClear(&which);
  // Recorded even when no accessible object could be had; the name is then empty.
  heardEvents.push_back(heard);
}

}  // namespace

PaintWatch::PaintWatch(std::function<void(std::uintptr_t window)> seen) {
  // Set before the hook goes in, so that the first paint it reports already has a receiver.
  paintSeen = std::move(seen);
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, sentMessage, nullptr, GetCurrentThreadId());
}

PaintWatch::~PaintWatch() {
  if (hook_ != nullptr) UnhookWindowsHookEx(static_cast<HHOOK>(hook_));
  paintSeen = nullptr;
}

// Looks at the first direct BUTTON child and no further. IsWindowVisible also needs the parents to
// be visible, so a button in a hidden window counts as out of sight.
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
  // Holds 511 characters and a terminator; longer text is cut. Zeroed, so that a failed call gives
  // an empty string.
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
  // The low word is the repeat count and bits 16 to 23 the scan code; the key-up adds bit 30 (was
  // down) and bit 31 (being released). With scan code 0x1C that makes 0x001C0001 and then
  // 0xC01C0001.
  PostMessageW(target, WM_KEYDOWN, static_cast<WPARAM>(virtualKey), 1 | (LPARAM(scan) << 16));
  PostMessageW(target, WM_KEYUP, static_cast<WPARAM>(virtualKey),
               1 | (LPARAM(scan) << 16) | (LPARAM(1) << 30) | (LPARAM(1) << 31));
}

void askToClose(std::uintptr_t window) {
  PostMessageW(real(window), WM_CLOSE, 0, 0);
}

namespace {
constexpr UINT kRunTask = WM_APP + 1;
LRESULT CALLBACK courierProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRunTask) return DefWindowProcW(window, message, wParam, lParam);
  // Takes over the task that was allocated for posting, so it is freed after the call even if it
  // throws.
  std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lParam));
  (*task)();
  return 0;
}
}  // namespace

void runWhenMessagesAreLetThrough(std::function<void()> task) {
  // Created once, on the first call. A window's messages go to the thread that created it, so
  // later tasks run on that first caller's thread.
  static HWND courier = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = courierProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"QuellpadProbeCourier";
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           windowClass.hInstance, nullptr);
  }();
  auto* posted = new std::function<void()>(std::move(task));
  // A posted task belongs to courierProcedure; if posting fails nobody will receive it, so it is
  // freed here.
  if (!PostMessageW(courier, kRunTask, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

bool queryEndSession(std::uintptr_t window) {
  // Sent, not posted: the return value is the window procedure's own answer.
  return SendMessageW(real(window), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF) != FALSE;
}

void endSession(std::uintptr_t window) {
  SendMessageW(real(window), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
}

bool shutdownBlockReason(std::uintptr_t window, std::string* reason) {
  // Looked up, not linked: a program that imports a function its user32 lacks does not start.
  using Query = BOOL(WINAPI*)(HWND, LPWSTR, DWORD*);
  const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "ShutdownBlockReasonQuery")));
  // Leaves *reason untouched; it is cleared only once the call is known to exist.
  if (query == nullptr) return false;
  wchar_t buffer[512] = {};
  DWORD length = 512;
  reason->clear();
  if (query(real(window), buffer, &length)) *reason = win32::utf8FromWide(buffer);
  return true;
}

std::uintptr_t openBox() {
  return reinterpret_cast<std::uintptr_t>(FindWindowW(L"QuellpadModelessBox", nullptr));
}

// FindWindowW and EnumWindows both search the top-level windows of the whole desktop, so a box of
// another running process counts too.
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
    // The button type is a number in the low bits, not a flag, so the other style bits are masked
    // off before comparing.
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE) & BS_TYPEMASK;
    buttons.push_back({text(reinterpret_cast<std::uintptr_t>(child)), style == BS_DEFPUSHBUTTON});
  }
  return buttons;
}

std::uintptr_t childOfClass(std::uintptr_t window, const std::string& className) {
  for (HWND child = GetWindow(real(window), GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[64] = {};
    GetClassNameW(child, name, 64);
    // Compared exactly, case included, unlike the class test in boxButtons.
    if (win32::utf8FromWide(name) == className) return reinterpret_cast<std::uintptr_t>(child);
  }
  return 0;
}

std::string accessibleName(std::uintptr_t window) {
  IAccessible* object = nullptr;
  // __uuidof: oleacc's import library offers an IID_IAccessible too, which is no GUID.
  if (AccessibleObjectFromWindow(real(window), static_cast<DWORD>(OBJID_CLIENT),
                                 __uuidof(IAccessible),
                                 reinterpret_cast<void**>(&object)) != S_OK ||
      object == nullptr)
    return {};
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  const std::string name = nameOf(object, self);
  object->Release();
  return name;
}

EventListener::EventListener() {
  // Each successful CoInitializeEx needs its CoUninitialize, also when COM was already started on
  // this thread; a failed one must not get any, hence the flag.
  comStarted_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  heardEvents.clear();
  // Out of context, the events are queued to this thread and onEvent runs as it takes messages.
  // Thread 0 covers all threads of the process.
  hook_ = reinterpret_cast<std::uintptr_t>(
      SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, &onEvent,
                      GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT));
}

EventListener::~EventListener() {
  // Unhooked before COM is shut down, as onEvent works with COM objects; this has to happen on the
  // thread that set the hook.
  if (hook_ != 0) UnhookWinEvent(reinterpret_cast<HWINEVENTHOOK>(hook_));
  if (comStarted_) CoUninitialize();
}

const std::vector<HeardEvent>& EventListener::heard() const {
  // A reference to the shared list: it grows as messages are handled, and the next listener
  // empties it.
  return heardEvents;
}

}  // namespace probe
