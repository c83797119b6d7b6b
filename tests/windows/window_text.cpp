// window_text: what another program's window says, read as Windows hands it to any program
// (for the window's end-to-end test under Wine, which has no accessibility layer to ask).
//
//   window_text.exe TITLE
//
// For the first visible top-level window whose title begins with TITLE: one line per child
// window, "CLASS<TAB>TEXT", in UTF-8. Exit status 1 when there is no such window.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows/win32_text.h"

namespace {

struct Search {
  std::wstring titleStart;
  HWND found = nullptr;
};

std::wstring textOf(HWND window) {
  // GetWindowTextW on another program's window reads the text Windows keeps for it, without
  // a message to that program: it answers even while the program is busy.
  wchar_t text[512] = {};
  GetWindowTextW(window, text, static_cast<int>(sizeof text / sizeof text[0]));
  return text;
}

BOOL CALLBACK considerTopLevel(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  if (IsWindowVisible(window) && textOf(window).rfind(search->titleStart, 0) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK printChild(HWND window, LPARAM) {
  wchar_t className[128] = {};
  GetClassNameW(window, className, static_cast<int>(sizeof className / sizeof className[0]));
  const std::string line =
      win32::utf8FromWide(className) + "\t" + win32::utf8FromWide(textOf(window).c_str()) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_text.exe TITLE\n");
    return 2;
  }
  Search search;
  search.titleStart = win32::wideFromUtf8(argv[1]);
  EnumWindows(considerTopLevel, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) {
    std::fprintf(stderr, "window_text: no window titled \"%s...\"\n", argv[1]);
    return 1;
  }
  // Lines end in "\n" alone, as the harness on the Linux side reads them.
  _setmode(_fileno(stdout), _O_BINARY);
  EnumChildWindows(search.found, printChild, 0);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
