// The Win32 side of the updater's window, shared by its two source files: native_window.cpp
// (the controls, the boxes and the messages) and window_layout.cpp (places at a DPI, and
// painting). Sees <windows.h>; not for the form's side (see native_window.h).
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "win32/dpi_scale.h"
#include "win32/modeless_box.h"
#include "win32/native_window.h"
#include "win32/picture_cache.h"

namespace win32ui {
namespace layout {

constexpr int kPictureCount = 21;
constexpr int kClientWidth = 639;  // at 96 dpi
constexpr int kClientHeight = 479;
constexpr int kProgressMaximum = 550;
constexpr COLORREF kCream = RGB(0xFF, 0xFB, 0xF0);
constexpr COLORREF kNoticeGround = RGB(0xFF, 0xF4, 0xC2);
constexpr COLORREF kNoticeInk = RGB(0x1D, 0x1D, 0x1D);

constexpr int kButtonId = 3;  // Button3
constexpr RECT kButtonPlace{8, 424, 8 + 75, 424 + 25};
constexpr RECT kProgressPlace{89, 361, 89 + 481, 361 + 17};
// The top strip: every banner lies below y = 384 and the button at y = 424. The notice grows
// with its text up to the maximum.
constexpr RECT kNoticePlace{8, 8, 8 + 623, 8 + 40};
constexpr int kNoticeMaximumHeight = 200;
constexpr int kNoticePadding = 4;
constexpr COLORREF kNoticeBorder = RGB(0xB0, 0x8A, 0x00);
constexpr wchar_t kNoticeClass[] = L"QuellpadNotice";

constexpr int kCloseKeep = 1001;
constexpr int kCloseAnyway = 1002;

constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;

// A place of the form (at 96 dpi) at `dpi`.
RECT scaled(const RECT& place, int dpi);
void moveTo(HWND control, const RECT& place);
// The system's message font at `dpi`, `pointsAbove` points larger; null if there is none.
HFONT messageFont(int dpi, int pointsAbove);

}  // namespace layout

struct NativeWindow::State {
  explicit State(WindowEvents& handler) : events(handler) { visible.fill(true); }
  ~State() {
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(font), static_cast<HGDIOBJ>(noticeFont),
                           static_cast<HGDIOBJ>(creamBrush), static_cast<HGDIOBJ>(noticeBrush)})
      if (object != nullptr) DeleteObject(object);
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK noticeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void paintNotice();
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void useDpi(int newDpi);
  void placeControls();
  void placeNotice();
  RECT picturePlace(int number, const PictureCache::Bitmap& bitmap) const;
  RECT pictureFrame(int number) const;
  void paint();
  void closeAsked();
  // Takes every waiting message; false once WM_QUIT came.
  bool dispatchWaiting();

  WindowEvents& events;
  HWND window = nullptr;
  HWND button = nullptr;
  HWND progress = nullptr;
  HWND notice = nullptr;
  HWND announcement = nullptr;  // the line that says each screen to assistive technology
  HFONT font = nullptr;
  HFONT noticeFont = nullptr;
  HBRUSH creamBrush = CreateSolidBrush(layout::kCream);
  HBRUSH noticeBrush = CreateSolidBrush(layout::kNoticeGround);
  int dpi = kBaseDpi;
  std::array<bool, layout::kPictureCount + 1>
      visible{};  // every picture visible as the form is loaded
  PictureCache pictures;
  bool noticeShown = false;
  std::wstring noticeText;
  std::wstring announced;  // the announcement line's words
  bool quit = false;
  int exitCode = 0;
  bool destroyAfterRun = false;
  bool writingFirmware = false;  // a logout is asked to wait, with a reason (setFirmwareWriting)
  ModelessBox closeQuestion;
  ModelessBox refusal;
};

}  // namespace win32ui
