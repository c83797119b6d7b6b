// What the start-up bench makes of what the browser tells it: the first frame a page marked
// (and whether it is the screen the bench meant to time), the bytes of its requests by file
// type, and the spread of a series of times. No browser here, so that it can be tested alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace startup_bench {

// The screen a page's first frame must show: the one that fits what is attached.
enum class Screen { plugIn, ready };
const char* nameOf(Screen screen);

// A first-frame mark as the pages write it (performance.mark's startTime and detail), read
// from its JSON: {"at":MS,"pictures":[N,...],"undrawn":N,"scale":S,"words":"..."}.
struct FirstFrame {
  double atMs = -1;           // since the navigation began
  std::vector<int> pictures;  // the pictures shown in that frame
  int undrawn = -1;           // of those, how many were not decoded yet
  int scale = 0;              // the drawn scale the page fetched (0: not said)
  std::string words;          // what the live region said
};
// False when `json` is not such a mark.
bool parseFirstFrame(const std::string& json, FirstFrame& frame);

// Why `frame` is not the first frame of `screen` ("" when it is): the ground and the picture
// that marks the screen must be there and drawn, no other screen's mark picture with them, and
// the live region must say the screen's words (the Plug-in screen's first frame is the ground
// alone, and says nothing until its animation's first tick).
std::string wrongScreen(const FirstFrame& frame, Screen screen);

// The requests of one page load by file type, as the driver's network answer lists them:
// {"requests":[{"url":U,"mime":M,"bytes":B,"done":D},...]}.
struct TypeTally {
  std::string type;  // the file name's extension ("html", "wasm", ...); "" for none
  int files = 0;
  std::size_t bytes = 0;  // received, headers included
};
struct Tally {
  std::vector<TypeTally> types;  // in the order their first request came
  std::size_t bytes = 0;
  int files = 0;
  int unfinished = 0;  // requests still under way
};
Tally tallyRequests(const std::string& networkJson);
std::string typeOfUrl(const std::string& url);

struct Spread {
  double median = 0, min = 0, max = 0;
};
// The median and extremes of `values` (not empty).
Spread spreadOf(std::vector<double> values);

}  // namespace startup_bench
