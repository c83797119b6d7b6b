// bare-window.exe: the yardstick for the Windows window's start-up. A plain Win32 window of the
// updater's size and kind (fixed dialog frame, close box only, cream ground, client area
// 639x479 at 96 dpi) with what its first screen holds in controls: a picture area, the Update
// button and a hidden progress bar (comctl32 v6 through the manifest, as the updater's).
// No pictures, no devices, no timers.
#include <windows.h>

#include <commctrl.h>

namespace {

constexpr int kClientWidth = 639;
constexpr int kClientHeight = 479;
constexpr COLORREF kCream = RGB(0xFF, 0xFB, 0xF0);

HBRUSH creamBrush = nullptr;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CTLCOLORSTATIC: {  // the picture area on the window's ground
      SetBkColor(reinterpret_cast<HDC>(wParam), kCream);
      return reinterpret_cast<LRESULT>(creamBrush);
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

// The window's outer size for the client area at the window's DPI.
SIZE outerSize(DWORD style, UINT dpi) {
  RECT frame{0, 0, MulDiv(kClientWidth, static_cast<int>(dpi), 96),
             MulDiv(kClientHeight, static_cast<int>(dpi), 96)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  creamBrush = CreateSolidBrush(kCream);

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = creamBrush;
  windowClass.lpszClassName = L"BareWindow";
  RegisterClassExW(&windowClass);

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;  // dialog frame, close box only
  const UINT dpi = GetDpiForSystem();
  const SIZE size = outerSize(style, dpi);
  HWND window =
      CreateWindowExW(0, windowClass.lpszClassName, L"Quellpad V3.0 20180309", style, CW_USEDEFAULT,
                      CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  const auto scaled = [dpi](int value) { return MulDiv(value, static_cast<int>(dpi), 96); };
  CreateWindowExW(0, L"STATIC", L"Firmware Update", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0,
                  scaled(640), scaled(480), window, nullptr, instance, nullptr);
  CreateWindowExW(0, L"BUTTON", L"Update", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                  scaled(8), scaled(424), scaled(75), scaled(25), window, nullptr, instance,
                  nullptr);
  HWND progress = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD, scaled(89), scaled(361),
                                  scaled(481), scaled(17), window, nullptr, instance, nullptr);
  SendMessageW(progress, PBM_SETRANGE32, 0, 550);

  ShowWindow(window, showCommand);
  UpdateWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
