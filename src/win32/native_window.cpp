// The updater's window in Win32: its controls, its boxes and its messages.
//
// The button, the progress bar and the notice are child windows, above every picture as on
// the form; the pictures are painted by the window itself (window_layout.cpp).
#include "win32/native_window.h"

#include <windows.h>
#include <commctrl.h>

#include "form/screen_words.h"
#include "platform/windows/win32_text.h"
#include "win32/native_window_state.h"
#include "words/words.h"

namespace win32ui {

using namespace layout;
using win32::wideFromUtf8;

NativeWindow::NativeWindow(WindowEvents& events) : state_(std::make_unique<State>(events)) {}

NativeWindow::~NativeWindow() {
  state_->closeQuestion.close();
  state_->refusal.close();
  if (state_->window != nullptr) {
    SetWindowLongPtrW(state_->window, GWLP_USERDATA, 0);
    DestroyWindow(state_->window);
  }
}

bool NativeWindow::create() {
  State& s = *state_;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &State::procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.lpszClassName = kWindowClassName;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return false;
  WNDCLASSEXW noticeClass{};
  noticeClass.cbSize = sizeof noticeClass;
  noticeClass.lpfnWndProc = &State::noticeProcedure;
  noticeClass.hInstance = instance;
  noticeClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  noticeClass.lpszClassName = kNoticeClass;
  if (RegisterClassExW(&noticeClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return false;
  s.window =
      CreateWindowExW(kWindowExStyle, kWindowClassName, L"", kWindowStyle, CW_USEDEFAULT,
                      CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr, instance, &s);
  if (s.window == nullptr) return false;
  s.button =
      CreateWindowExW(0, L"BUTTON", wideFromUtf8(words::tr(form::kUpdateCaption)).c_str(),
                      WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0, s.window,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance, nullptr);
  // A progress bar without a label takes its window text as its accessible name; the bar
  // itself does not draw it.
  s.progress =
      CreateWindowExW(0, PROGRESS_CLASSW, wideFromUtf8(words::tr(form::kProgressName)).c_str(),
                      WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, s.window, nullptr, instance, nullptr);
  SendMessageW(s.progress, PBM_SETRANGE32, 0, kProgressMaximum);
  s.notice = CreateWindowExW(0, kNoticeClass, nullptr, WS_CHILD, 0, 0, 0, 0, s.window, nullptr,
                             instance, &s);
  // Shown, so that assistive technology takes it for part of the window, but of no size, so
  // that it covers no pixel of the pictures: a static text whose name is the screen's words.
  s.announcement = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, 0, 0,
                                   0, s.window, nullptr, instance, nullptr);
  s.useDpi(static_cast<int>(GetDpiForWindow(s.window)));
  // The frame around a client area of the form's size at this DPI.
  RECT frame{0, 0, scaledToDpi(kClientWidth, s.dpi), scaledToDpi(kClientHeight, s.dpi)};
  AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, static_cast<UINT>(s.dpi));
  SetWindowPos(s.window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return s.button != nullptr && s.progress != nullptr && s.notice != nullptr &&
         s.announcement != nullptr;
}

void NativeWindow::show() {
  ShowWindow(state_->window, SW_SHOW);
  SetForegroundWindow(state_->window);
  UpdateWindow(state_->window);
}

void NativeWindow::paintNow() {
  UpdateWindow(state_->window);
}

std::uintptr_t NativeWindow::handleValue() const {
  return reinterpret_cast<std::uintptr_t>(state_->window);
}

int NativeWindow::picturesDecoded() const {
  return state_->pictures.decodedCount();
}

void NativeWindow::setCaption(const std::string& text) {
  SetWindowTextW(state_->window, wideFromUtf8(text).c_str());
}

// ---- controls ----

void NativeWindow::setPictureVisible(int number, bool visible) {
  State& s = *state_;
  if (number < 1 || number > kPictureCount || s.visible[number] == visible) return;
  s.visible[number] = visible;
  // Its place at this DPI and at the scale drawn (the larger of the two where they differ),
  // from the index: a picture is decoded when it is painted, not when it is shown or hidden.
  RECT frame = s.pictureFrame(number);
  if (const PictureCache::Bitmap drawn = s.pictures.drawnSize(number); drawn.width > 0) {
    const RECT place = s.picturePlace(number, drawn);
    UnionRect(&frame, &frame, &place);
  }
  InvalidateRect(s.window, &frame, FALSE);
}

bool NativeWindow::pictureVisible(int number) const {
  return number >= 1 && number <= kPictureCount && state_->visible[number];
}

void NativeWindow::setButtonVisible(bool visible) {
  ShowWindow(state_->button, visible ? SW_SHOWNA : SW_HIDE);
}

void NativeWindow::setButtonEnabled(bool enabled) {
  EnableWindow(state_->button, enabled ? TRUE : FALSE);
}

void NativeWindow::focusButton() {
  SetFocus(state_->button);
}

void NativeWindow::setProgressVisible(bool visible) {
  ShowWindow(state_->progress, visible ? SW_SHOWNA : SW_HIDE);
}

void NativeWindow::setProgressPosition(int position) {
  SendMessageW(state_->progress, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

int NativeWindow::progressPosition() const {
  return static_cast<int>(SendMessageW(state_->progress, PBM_GETPOS, 0, 0));
}

void NativeWindow::startTimer(int timer, int milliseconds) {
  SetTimer(state_->window, static_cast<UINT_PTR>(timer), static_cast<UINT>(milliseconds), nullptr);
}

void NativeWindow::stopTimer(int timer) {
  KillTimer(state_->window, static_cast<UINT_PTR>(timer));
}

void NativeWindow::showNotice(const std::string& text) {
  State& s = *state_;
  const std::wstring wide = wideFromUtf8(text);
  if (wide != s.noticeText || !s.noticeShown) {
    s.noticeText = wide;
    SetWindowTextW(s.notice, wide.c_str());
    s.placeNotice();
  }
  s.noticeShown = true;
  ShowWindow(s.notice, SW_SHOWNA);
}

void NativeWindow::hideNotice() {
  state_->noticeShown = false;
  ShowWindow(state_->notice, SW_HIDE);
}

// The line's name is its text. A screen reader hears of the change by the name-change event,
// and as a live region's change for those that follow live regions.
void NativeWindow::announceScreen(const std::string& words) {
  State& s = *state_;
  const std::wstring wide = wideFromUtf8(words);
  if (wide == s.announced) return;  // an animation shows its marking frame at every tick
  s.announced = wide;
  SetWindowTextW(s.announcement, wide.c_str());
  NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, s.announcement, OBJID_CLIENT, CHILDID_SELF);
  NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, s.announcement, OBJID_CLIENT, CHILDID_SELF);
}

// ---- boxes ----

void NativeWindow::askBeforeClosing(const std::string& text, const std::string& keepUpdating,
                                    const std::string& closeAnyway) {
  State& s = *state_;
  ModelessBox::Contents question;
  std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(s.window)) + 1, L'\0');
  caption.resize(static_cast<std::size_t>(
      GetWindowTextW(s.window, caption.data(), static_cast<int>(caption.size()))));
  question.title = caption;
  question.text = wideFromUtf8(text);
  question.choices = {{wideFromUtf8(keepUpdating), kCloseKeep},
                      {wideFromUtf8(closeAnyway), kCloseAnyway}};
  // Enter, Escape and the question's own close box all keep the update going.
  question.defaultId = kCloseKeep;
  question.escapeId = kCloseKeep;
  s.closeQuestion.open(s.window, s.dpi, question, [&s](int choice) {
    if (choice != kCloseAnyway) return;
    s.events.closeAnywayChosen();
    PostMessageW(s.window, WM_CLOSE, 0, 0);
  });
}

void NativeWindow::dismissCloseQuestion() {
  state_->closeQuestion.close();
}

void NativeWindow::showRefusal(const std::string& title, const std::string& text,
                               const std::string& answer) {
  State& s = *state_;
  ModelessBox::Contents box;
  box.title = wideFromUtf8(title);
  box.text = wideFromUtf8(text);
  box.choices = {{wideFromUtf8(answer), IDOK}};
  box.defaultId = IDOK;
  box.escapeId = IDOK;
  s.refusal.open(s.window, s.dpi, box, [](int) {});
}

void NativeWindow::setFirmwareWriting(bool writing) {
  State& s = *state_;
  if (writing == s.writingFirmware || s.window == nullptr) return;
  s.writingFirmware = writing;
  // The reason is what Windows shows beside this program on the screen that lists the
  // programs holding up a logout or shutdown. A system that keeps no reasons still has the
  // answer to WM_QUERYENDSESSION.
  if (writing)
    ShutdownBlockReasonCreate(
        s.window, wideFromUtf8(words::tr(WORDS_MARK(
                                   "The controller's firmware is being written. Ending now can "
                                   "leave the controller unusable until it is updated again.")))
                      .c_str());
  else
    ShutdownBlockReasonDestroy(s.window);
}

// ---- messages ----

void NativeWindow::State::closeAsked() {
  if (!events.closeRequested()) return;  // the question is open; the run goes on
  closeQuestion.close();
  refusal.close();
  if (events.runInProgress()) {
    // The run is below us on this thread and still uses the controls: the window goes out of
    // sight now and away once the run has returned (within one of its waits).
    ShowWindow(window, SW_HIDE);
    destroyAfterRun = true;
  } else {
    DestroyWindow(window);
  }
}

LRESULT CALLBACK NativeWindow::State::procedure(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
    static_cast<State*>(created->lpCreateParams)->window = window;
  }
  auto* self = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->handle(message, wParam, lParam);
}

LRESULT NativeWindow::State::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT:
      paint();
      return 0;
    case WM_TIMER:
      events.timerTicked(static_cast<int>(wParam));
      return 0;
    case DM_GETDEFID:  // Enter, through IsDialogMessage: Update, when it is offered
      return IsWindowVisible(button) && IsWindowEnabled(button)
                 ? MAKELRESULT(kButtonId, DC_HASDEFID)
                 : 0;
    case WM_COMMAND:
      // A click, Space on the focused button, or Enter (which comes as IDOK when Update is
      // not offered, and is then ignored).
      if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED && IsWindowVisible(button) &&
          IsWindowEnabled(button))
        events.updateClicked();
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      useDpi(HIWORD(wParam));
      return 0;
    }
    case WM_CLOSE:
      closeAsked();
      return 0;
    case WM_QUERYENDSESSION:
      // Only while the firmware is being written is there something a logout would break.
      return writingFirmware ? FALSE : TRUE;
    case WM_ENDSESSION:
      // The session ends: the system may end this program as soon as this returns, often
      // while the run below waits for a write. The connection ends here and now ("run
      // APROM" goes out), then the window closes as on a confirmed close.
      if (wParam != 0) {
        events.sessionEnding();
        closeAsked();
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool NativeWindow::State::dispatchWaiting() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      exitCode = static_cast<int>(message.wParam);
      return false;
    }
    // The keyboard of the open box, then the window's (Tab, Enter, Space).
    HWND box = closeQuestion.handle() != nullptr ? closeQuestion.handle() : refusal.handle();
    if (box != nullptr && IsDialogMessageW(box, &message)) continue;
    if (window != nullptr && IsWindow(window) && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// While the run waits and while the device works on a packet: repaint, tick the timers,
// answer the system, take device-change messages and a close. User input is let through too,
// on purpose: held back, it would all fire after the run. During a run it has nothing to act
// on in this window (Update is hidden and disabled, the pictures take no input); what it may
// act on is the close question, which must work while the run waits.
//
// Re-entry is the core's to guard (core/pending_messages.h): an exchange made by a handler
// dispatched from here lets nothing through. A run started from a handler dispatched here (a
// click taken while a test lets messages through) must let messages through itself, so this
// call has no guard of its own; the nesting is bounded, since one run at a time goes.
void NativeWindow::letMessagesThrough() {
  State& s = *state_;
  if (s.quit) return;
  if (s.dispatchWaiting()) s.events.messagesLetThrough();
}

int NativeWindow::runMessageLoop() {
  State& s = *state_;
  while (!s.quit) {
    if (s.dispatchWaiting()) s.events.messagesLetThrough();
    if (s.destroyAfterRun && !s.events.runInProgress() && IsWindow(s.window)) {
      s.destroyAfterRun = false;
      DestroyWindow(s.window);
      continue;
    }
    if (s.quit) break;
    // Wakes for posted and sent messages alike: device notifications are sent ones.
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  s.window = nullptr;
  return s.exitCode;
}

}  // namespace win32ui
