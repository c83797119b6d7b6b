// A small question or message box that does not hold up the thread: the window behind it goes
// on painting and the Update run goes on streaming while it is open. MessageBox and
// TaskDialog run a loop of their own until answered, which would stop the run under them.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace win32ui {

class ModelessBox {
 public:
  struct Choice {
    std::wstring label;
    int id = 0;
  };
  struct Contents {
    std::wstring title;
    std::wstring text;
    std::vector<Choice> choices;  // buttons, left to right
    int defaultId = 0;            // Enter
    int escapeId = 0;             // Escape and the box's own close box
  };

  ModelessBox() = default;
  ~ModelessBox();
  ModelessBox(const ModelessBox&) = delete;
  ModelessBox& operator=(const ModelessBox&) = delete;

  // Opens the box over `owner`, which is disabled while it is open (window-modal), sized for
  // `dpi`; if it is open already it is brought forward instead. `answered` gets the chosen
  // button's id after the box has closed.
  void open(HWND owner, int dpi, const Contents& contents, std::function<void(int)> answered);
  // Closes it without an answer.
  void close();
  HWND handle() const { return box_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void finish(int id);

  HWND box_ = nullptr;
  HWND owner_ = nullptr;
  HFONT font_ = nullptr;
  int defaultId_ = 0;
  int escapeId_ = 0;
  std::function<void(int)> answered_;
};

}  // namespace win32ui
