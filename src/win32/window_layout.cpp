// The updater's window at a DPI: where its controls and pictures go, and how it is painted.
//
// The pictures are not controls: the window paints the visible ones itself, in number order
// (a higher number over a lower one), into one back buffer, and puts that on the screen in
// one piece, so a screen change never shows half drawn.
#include <algorithm>

#include "pictures/drawn_pictures.h"
#include "win32/native_window_state.h"

namespace win32ui {
namespace layout {

RECT scaled(const RECT& place, int dpi) {
  return {scaledToDpi(place.left, dpi), scaledToDpi(place.top, dpi), scaledToDpi(place.right, dpi),
          scaledToDpi(place.bottom, dpi)};
}

void moveTo(HWND control, const RECT& place) {
  MoveWindow(control, place.left, place.top, place.right - place.left, place.bottom - place.top,
             TRUE);
}

HFONT messageFont(int dpi, int pointsAbove) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                  static_cast<UINT>(dpi)))
    return nullptr;
  LOGFONTW font = metrics.lfMessageFont;
  if (pointsAbove != 0 && font.lfHeight < 0) font.lfHeight -= MulDiv(pointsAbove, dpi, 72);
  return CreateFontIndirectW(&font);
}

}  // namespace layout

using namespace layout;

// ---- DPI and places ----

void NativeWindow::State::useDpi(int newDpi) {
  dpi = newDpi > 0 ? newDpi : kBaseDpi;
  pictures.useScale(drawnScaleForDpi(dpi));
  for (HFONT* old : {&font, &noticeFont})
    if (*old != nullptr) DeleteObject(*old);
  font = messageFont(dpi, 0);
  noticeFont = messageFont(dpi, 1);
  SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  placeControls();
  InvalidateRect(window, nullptr, FALSE);
}

void NativeWindow::State::placeControls() {
  moveTo(button, scaled(kButtonPlace, dpi));
  moveTo(progress, scaled(kProgressPlace, dpi));
  placeNotice();
}

void NativeWindow::State::placeNotice() {
  RECT place = scaled(kNoticePlace, dpi);
  const int padding = scaledToDpi(kNoticePadding, dpi);
  const int border = GetSystemMetricsForDpi(SM_CXBORDER, static_cast<UINT>(dpi));
  // As high as its text needs, within the top strip's bounds.
  RECT text{0, 0, place.right - place.left - 2 * (padding + border), 0};
  HDC context = GetDC(notice);
  HGDIOBJ previous = SelectObject(context, noticeFont);
  DrawTextW(context, noticeText.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(context, previous);
  ReleaseDC(notice, context);
  const int wanted = text.bottom + 2 * (padding + border);
  const int least = place.bottom - place.top;
  const int most = scaledToDpi(kNoticeMaximumHeight, dpi);
  place.bottom = place.top + std::min(std::max(wanted, least), most);
  moveTo(notice, place);
  InvalidateRect(notice, nullptr, FALSE);
}

// Where picture `number` goes: its place on the form at this DPI. Drawn at exactly this
// scale it keeps its own pixels; drawn at a larger one (the monitor's scale was not drawn) it
// is made smaller to its place.
RECT NativeWindow::State::picturePlace(int number, const PictureCache::Bitmap& bitmap) const {
  RECT frame = pictureFrame(number);
  if (pictures.scale() * kBaseDpi == dpi * 100) {
    frame.right = frame.left + bitmap.width;
    frame.bottom = frame.top + bitmap.height;
  }
  return frame;
}

RECT NativeWindow::State::pictureFrame(int number) const {
  const DrawnPicture* logical = findDrawnPicture(number, 100);
  if (logical == nullptr) return {};
  return scaled(
      {logical->left, logical->top, logical->left + logical->width, logical->top + logical->height},
      dpi);
}

// ---- painting ----

void NativeWindow::State::paint() {
  PAINTSTRUCT paintInfo;
  HDC screen = BeginPaint(window, &paintInfo);
  RECT client;
  GetClientRect(window, &client);
  HDC back = CreateCompatibleDC(screen);
  HBITMAP backBitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ previousBack = SelectObject(back, backBitmap);
  FillRect(back, &client, creamBrush);
  HDC source = CreateCompatibleDC(screen);
  SetStretchBltMode(back, HALFTONE);
  for (int number = 1; number <= kPictureCount; ++number) {
    if (!visible[number]) continue;
    const PictureCache::Bitmap bitmap = pictures.bitmap(number);
    if (bitmap.handle == nullptr) continue;
    const RECT place = picturePlace(number, bitmap);
    RECT overlap;
    if (!IntersectRect(&overlap, &place, &paintInfo.rcPaint)) continue;
    HGDIOBJ previousSource = SelectObject(source, bitmap.handle);
    const int width = place.right - place.left, height = place.bottom - place.top;
    if (bitmap.opaque && width == bitmap.width && height == bitmap.height) {
      BitBlt(back, place.left, place.top, width, height, source, 0, 0, SRCCOPY);
    } else {
      const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      AlphaBlend(back, place.left, place.top, width, height, source, 0, 0, bitmap.width,
                 bitmap.height, blend);
    }
    SelectObject(source, previousSource);
  }
  DeleteDC(source);
  const RECT& dirty = paintInfo.rcPaint;
  BitBlt(screen, dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top, back,
         dirty.left, dirty.top, SRCCOPY);
  SelectObject(back, previousBack);
  DeleteObject(backBitmap);
  DeleteDC(back);
  EndPaint(window, &paintInfo);
}

// The notice: dark text on a pale yellow ground inside a border, readable over any picture.
void NativeWindow::State::paintNotice() {
  PAINTSTRUCT paintInfo;
  HDC context = BeginPaint(notice, &paintInfo);
  RECT area;
  GetClientRect(notice, &area);
  FillRect(context, &area, noticeBrush);
  HBRUSH border = CreateSolidBrush(kNoticeBorder);
  FrameRect(context, &area, border);
  DeleteObject(border);
  const int padding = scaledToDpi(kNoticePadding, dpi) + 1;
  RECT text{area.left + padding, area.top + padding, area.right - padding, area.bottom - padding};
  RECT measured = text;
  HGDIOBJ previous = SelectObject(context, noticeFont);
  DrawTextW(context, noticeText.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  // Centred in height, as the line's text is on Linux.
  const int spare = (text.bottom - text.top) - (measured.bottom - measured.top);
  if (spare > 0) text.top += spare / 2;
  SetTextColor(context, kNoticeInk);
  SetBkMode(context, TRANSPARENT);
  DrawTextW(context, noticeText.c_str(), -1, &text, DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(context, previous);
  EndPaint(notice, &paintInfo);
}

LRESULT CALLBACK NativeWindow::State::noticeProcedure(HWND window, UINT message, WPARAM wParam,
                                                      LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* self = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr && message == WM_PAINT) {
    self->notice = window;
    self->paintNotice();
    return 0;
  }
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace win32ui
