/*
 * Asks a question in a popup window without a message loop of its own: open() lays the box out for
 * the DPI, disables the owner and returns at once, and the answer comes later through the window
 * procedure. A button, Escape or the close box leads to finish(), which closes the box and then
 * calls the callback. A null box_ means that nothing is open, and both open() and close() go by
 * it. Enter, Escape and Tab work only if the thread's message loop passes its messages through
 * IsDialogMessage with handle().
 */
#include "win32/modeless_box.h"

#include <algorithm>

#include "win32/dpi_scale.h"

namespace win32ui {
namespace {

constexpr wchar_t kBoxClass[] = L"QuellpadModelessBox";
constexpr int kWidth = 400;  // at 96 dpi
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kGap = 8;

// The caller owns the font; null when the system's metrics cannot be read.
HFONT messageFont(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                  static_cast<UINT>(dpi)))
    return nullptr;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

// The window keeps a bare pointer to this object, so it must not outlive it. A question still open
// ends unanswered.
ModelessBox::~ModelessBox() {
  close();
}

void ModelessBox::open(HWND owner, int dpi, const Contents& contents,
                       std::function<void(int)> answered) {
  // The new contents and callback are dropped here: the first question keeps its own.
  if (box_ != nullptr) {  // asked already: bring it forward
    SetForegroundWindow(box_);
    SetActiveWindow(box_);
    return;
  }
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &ModelessBox::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = kBoxClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  if (!registered) return;
  owner_ = owner;
  defaultId_ = contents.defaultId;
  escapeId_ = contents.escapeId;
  answered_ = std::move(answered);
  font_ = messageFont(dpi);
  auto px = [dpi](int length) { return scaledToDpi(length, dpi); };

  // The text's height at the box's width decides the box's.
  const int textLeft = kMargin + kIconSize + kMargin;
  const int textWidth = kWidth - textLeft - kMargin;
  RECT textBox{0, 0, px(textWidth), 0};
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous =
      SelectObject(screen, font_ != nullptr ? font_ : GetStockObject(DEFAULT_GUI_FONT));
  // DT_CALCRECT draws nothing and only sets the rectangle's bottom to the wrapped text's height.
  // DT_NOPREFIX matches the label's SS_NOPREFIX, so an ampersand measures as it shows.
  DrawTextW(screen, contents.text.c_str(), -1, &textBox, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  // Never less than the icon: at 96 dpi a 20 pixel line gives 32, so the buttons start at 12 + 32
  // + 12 = 56.
  const int textHeight = std::max<int>(textBox.bottom, px(kIconSize));
  const int buttonsTop = px(kMargin) + textHeight + px(kMargin);
  RECT frame{0, 0, px(kWidth), buttonsTop + px(kButtonHeight + kMargin)};
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // Grows the client area to the whole window; left and top turn negative, hence the differences
  // below.
  AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi));
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  // Centred over the owner.
  RECT ownerFrame{};
  GetWindowRect(owner, &ownerFrame);
  const int left = (ownerFrame.left + ownerFrame.right - width) / 2;
  const int top = (ownerFrame.top + ownerFrame.bottom - height) / 2;
  box_ = CreateWindowExW(exStyle, kBoxClass, contents.title.c_str(), style, left, top, width,
                         height, owner, nullptr, GetModuleHandleW(nullptr), this);
  if (box_ == nullptr) return;
  // Messages sent during creation find no pointer yet and take the default handling.
  SetWindowLongPtrW(box_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND icon =
      CreateWindowExW(0, L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, px(kMargin),
                      px(kMargin), px(kIconSize), px(kIconSize), box_, nullptr, instance, nullptr);
  SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_WARNING)), 0);
  HWND text = CreateWindowExW(
      0, L"STATIC", contents.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
      px(textLeft), px(kMargin), px(textWidth), textHeight, box_, nullptr, instance, nullptr);
  SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // The buttons at the right, in the given order.
  const int count = static_cast<int>(contents.choices.size());
  // In 96 dpi units: two buttons start at 400 - 12 - 200 - 8 = 180 and 288, the last ending at the
  // margin, 388. Three fit; a fourth would start at -36.
  int x = kWidth - kMargin - count * kButtonWidth - (count - 1) * kGap;
  HWND focus = nullptr;
  for (const Choice& choice : contents.choices) {
    const bool isDefault = choice.id == defaultId_;
    HWND button = CreateWindowExW(
        0, L"BUTTON", choice.label.c_str(),
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), px(x),
        buttonsTop, px(kButtonWidth), px(kButtonHeight), box_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(choice.id)), instance, nullptr);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (isDefault) focus = button;
    x += kButtonWidth + kGap;
  }
  // Only once the box exists, so a failed creation leaves the owner usable.
  EnableWindow(owner_, FALSE);
  ShowWindow(box_, SW_SHOW);
  if (focus != nullptr) SetFocus(focus);
}

void ModelessBox::close() {
  if (box_ == nullptr) return;
  HWND box = box_;
  // Cleared before DestroyWindow, so that messages sent during the destruction no longer reach
  // this object's handling.
  box_ = nullptr;
  // The owner first, so that it takes the activation back when the box goes.
  EnableWindow(owner_, TRUE);
  DestroyWindow(box);
  // After the window, whose controls draw with this font until they are gone.
  if (font_ != nullptr) DeleteObject(font_);
  font_ = nullptr;
}

void ModelessBox::finish(int id) {
  // Moved to a local first, so the callback may open this box again without its new callback being
  // overwritten.
  std::function<void(int)> answered = std::move(answered_);
  answered_ = nullptr;
  close();
  if (answered) answered(id);
}

LRESULT CALLBACK ModelessBox::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ModelessBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->box_ != window)
    return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case DM_GETDEFID:  // IsDialogMessage asks which button Enter presses
      return MAKELRESULT(self->defaultId_, DC_HASDEFID);
    case WM_COMMAND:
      // IsDialogMessage's Escape passes this test too, since its high word is 0, as BN_CLICKED is.
      // Ids come back as 16 bits, so a choice's id must fit in them.
      if (HIWORD(wParam) == BN_CLICKED) {
        // Escape comes as IDCANCEL.
        const int id = LOWORD(wParam) == IDCANCEL ? self->escapeId_ : LOWORD(wParam);
        self->finish(id);
        return 0;
      }
      break;
    // The default handling would destroy the window itself, leaving the owner disabled and the
    // question unanswered.
    case WM_CLOSE:
      self->finish(self->escapeId_);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace win32ui
