// The page's start-up, first visit: the time from the navigation to the first frame of the
// screen that fits what is attached, beside a bare page that shows the same ground picture
// (bench/web/startup_bare.html), in the same Chromium and umockdev test bed as the browser
// tests (tests/web). Both are served by the session's own file server on 127.0.0.1.
//
// Two cases: nothing attached (the Plug-in screen) and a boot loader that the policy grants
// (the Ready screen). In each, the page and the bare page take turns, ROUNDS times each, every
// load in a browser context of its own (an empty cache, as a first visit), in a viewport of the
// window's size (640 x 480 at a device pixel ratio of 1). Each page marks its first frame once
// its pictures are decoded and painted, with what that frame showed: a page's frame that is not
// the screen expected fails the bench rather than be timed. Medians, min-max and the ratio of
// the medians are printed, then the bytes each page loaded, by file type, from the DevTools
// Network events, until it was at rest.
//
// Usage (make bench runs it):
//   umockdev-wrapper chromium_startup_bench WEB_BUILD CHROMIUM PAGE_DRIVER [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "browser_session.h"
#include "model_behind_hidraw.h"
#include "startup_figures.h"
#include "umockdev_hid.h"

namespace {

using namespace std::chrono_literals;
using linux_backend_test::ModelBehindHidraw;
using startup_bench::FirstFrame;
using startup_bench::Screen;
using startup_bench::Tally;
using web_test::BrowserSession;

constexpr double kTargetRatio = 1.3;

struct Load {
  FirstFrame frame;
  Tally atFrame;  // what had loaded by the first frame (the page's own Resource Timing)
  Tally atRest;   // what had loaded once the page was at rest (the Network events)
};

// The mark named `mark` of the tab, as the object page.js and the bare page write.
std::string markExpression(const std::string& mark) {
  return std::string("(() => { const m = performance.getEntriesByName('") + mark +
         "')[0]; return m === undefined ? null : Object.assign({at: m.startTime}, m.detail); "
         "})()";
}

// With QUELLPAD_STARTUP_TRACE set: the load's timeline as the page saw it, each fetch and mark
// with its start and end (ms since the navigation), to find what holds the first frame up.
void printTimeline(BrowserSession& browser, const std::string& path) {
  std::string lines = browser.waitFor(
      "startup",
      "performance.getEntries().map((e) => `  ${e.entryType} ${e.name.replace(location.origin, "
      "'')} ${e.startTime.toFixed(1)}-${(e.startTime + e.duration).toFixed(1)}`).join(' | ')",
      1s);
  if (lines.size() >= 2 && lines.front() == '"') lines = lines.substr(1, lines.size() - 2);
  std::printf("%s:\n", path.c_str());
  std::size_t at = 0;
  for (std::size_t bar; (bar = lines.find(" | ", at)) != std::string::npos; at = bar + 3)
    std::printf("%s\n", lines.substr(at, bar - at).c_str());
  std::printf("%s\n", lines.substr(at).c_str());
}

// A visit that did not end in its time: Chromium's new renderer may hang under the preload
// as its first start may (a forked child stuck in open64), and then the driver never answers.
struct VisitHung : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The link a visit goes over: the loopback as it is, or one that DevTools slows down.
struct Link {
  const char* name;
  int latencyMs;  // 0: the loopback as it is
  int bytesPerSecond;
};
constexpr Link kLinks[] = {{"loopback", 0, 0}, {"40 ms, 20 Mbit/s", 40, 2500000}};

// One first visit of the page (or the bare page) with the devices of `screen` attached.
Load visit(BrowserSession& browser, bool bare, Screen screen, const Link& link) {
  ModelBehindHidraw model;
  if (screen == Screen::ready) model.plugInBootLoader();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  browser.whileWaiting = [&model, deadline] {
    model.followBus();
    if (std::chrono::steady_clock::now() > deadline) throw VisitHung("a visit did not end in 60 s");
  };
  const std::string path = bare ? "/bench/web/startup_bare.html" : "/site/index.html";
  const std::string markName = bare ? "bare-first-frame" : "quellpad-first-frame";
  const std::string slowed = link.latencyMs == 0
                                 ? ""
                                 : ",\"link\":[" + std::to_string(link.latencyMs) + "," +
                                       std::to_string(link.bytesPerSecond) + "]";
  browser.request("{\"op\":\"open\",\"name\":\"startup\",\"url\":\"" + browser.origin() + path +
                  "\",\"fresh\":true,\"network\":true,\"size\":[640,480]" + slowed + "}");
  Load load;
  const std::string mark = browser.waitFor("startup", markExpression(markName), 30s);
  // What the page had loaded by its first frame, from its own Resource Timing (the Network
  // events carry another clock).
  load.atFrame = startup_bench::tallyRequests(browser.waitFor(
      "startup",
      "(() => { const at = performance.getEntriesByName('" + markName +
          "')[0].startTime; return {requests: performance.getEntriesByType('navigation')"
          ".concat(performance.getEntriesByType('resource')).filter((e) => e.responseEnd <= at)"
          ".map((e) => ({url: e.name, bytes: e.transferSize, done: true}))}; })()",
      1s));
  // At rest: loaded, nothing under way, and no new request in the last half second.
  const std::string loaded =
      browser.waitFor("startup", "document.readyState === 'complete' ? true : null", 30s);
  std::string network;
  const auto end = std::chrono::steady_clock::now() + 10s;
  bool rest = false;
  for (int quiet = 0, last = -1;
       !rest && loaded == "true" && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(250ms);
    network = browser.request("{\"op\":\"network\",\"name\":\"startup\"}");
    load.atRest = startup_bench::tallyRequests(network);
    quiet = load.atRest.unfinished == 0 && load.atRest.files == last ? quiet + 1 : 0;
    last = load.atRest.files;
    rest = quiet == 2;
  }
  if (std::getenv("QUELLPAD_STARTUP_TRACE") != nullptr) printTimeline(browser, path);
  browser.close("startup");
  browser.whileWaiting = nullptr;
  const std::string what = std::string(bare ? "bare page" : "page") + " (" +
                           startup_bench::nameOf(screen) + ", " + link.name + ")";
  if (!startup_bench::parseFirstFrame(mark, load.frame))
    throw std::runtime_error(what + ": no first frame marked: " + mark);
  // The bare page shows the ground at scale 100: the page must fetch the same scale, or the
  // two would not load the same picture.
  const std::string wrong = bare ? (load.frame.undrawn == 0 ? "" : "its picture is not drawn")
                            : load.frame.scale != 100
                                ? "its pictures are not those of scale 100"
                                : startup_bench::wrongScreen(load.frame, screen);
  if (!wrong.empty())
    throw std::runtime_error(what + ": the first frame is wrong: " + wrong + " " + mark);
  if (loaded != "true" || !rest)
    throw std::runtime_error(what + ": never came to rest: " + network);
  return load;
}

void printTally(const char* what, const Tally& tally) {
  std::printf("  %-22s %2d files, %9zu bytes:", what, tally.files, tally.bytes);
  for (const auto& type : tally.types)
    std::printf("  %s %d/%zu", type.type.empty() ? "(none)" : type.type.c_str(), type.files,
                type.bytes);
  std::printf("\n");
}

// The browser, started again (once a visit) when a visit hung.
class Browser {
 public:
  Browser(std::string webRoot, std::string chromium, std::string driver)
      : webRoot_(std::move(webRoot)), chromium_(std::move(chromium)), driver_(std::move(driver)) {
    start();
  }
  Load visit(bool bare, Screen screen, const Link& link) {
    try {
      return ::visit(*session_, bare, screen, link);
    } catch (const VisitHung&) {
      ++restarts_;
      std::fprintf(stderr, "[chromium] a visit hung; Chromium started again\n");
      session_.reset();  // ends Chromium's whole process group
      start();
      return ::visit(*session_, bare, screen, link);
    }
  }
  int restarts() const { return restarts_; }

 private:
  void start() {
    session_ = std::make_unique<BrowserSession>(webRoot_, chromium_, driver_, std::string(),
                                                /*loadFirstPage=*/false);
  }
  std::string webRoot_, chromium_, driver_;
  std::unique_ptr<BrowserSession> session_;
  int restarts_ = 0;
};

int bench(const std::string& webRoot, const std::string& chromium, const std::string& driver,
          int rounds) {
  Browser browser(webRoot, chromium, driver);
  bool met = true;
  for (const Link& link : kLinks) {
    for (const Screen screen : {Screen::plugIn, Screen::ready}) {
      browser.visit(false, screen, link);  // untimed: the first renderer of this kind of page
      std::vector<double> page, bare;
      Load pageLoad, bareLoad;
      for (int round = 0; round < rounds; ++round) {
        // Turns alternate which page goes first, so that neither always follows the other.
        for (int turn = 0; turn < 2; ++turn) {
          const bool pagesTurn = (round + turn) % 2 == 0;
          const Load load = browser.visit(!pagesTurn, screen, link);
          (pagesTurn ? page : bare).push_back(load.frame.atMs);
          (pagesTurn ? pageLoad : bareLoad) = load;
        }
      }
      const auto p = startup_bench::spreadOf(page), b = startup_bench::spreadOf(bare);
      const double ratio = p.median / b.median;
      met = met && ratio <= kTargetRatio;
      std::printf(
          "%s screen over %s, %d first visits each: navigation to first frame\n"
          "  page       median %7.1f ms  (min %7.1f, max %7.1f)\n"
          "  bare page  median %7.1f ms  (min %7.1f, max %7.1f)\n"
          "  page / bare page: %.2fx (target: at most %.1fx)\n",
          startup_bench::nameOf(screen), link.name, rounds, p.median, p.min, p.max, b.median, b.min,
          b.max, ratio, kTargetRatio);
      if (link.latencyMs == 0) {
        std::printf("  bytes loaded (type files/bytes, headers included):\n");
        printTally("page by first frame", pageLoad.atFrame);
        printTally("page at rest", pageLoad.atRest);
        printTally("bare page at rest", bareLoad.atRest);
      }
    }
  }
  std::printf("Chromium restarted after a hang: %d at start, %d in a visit\n",
              BrowserSession::hangsStruck(), browser.restarts());
  if (!met) std::printf("the page missed the target\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: %s WEB_BUILD CHROMIUM PAGE_DRIVER [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = argc == 5 ? std::atoi(argv[4]) : 10;
  if (rounds < 1) return 2;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the figures so far, even if the bench is ended
  if (!web_test::enterPolicyNamespace()) return 1;
  if (!umockdev_hid::enterTestbed(argv[0])) return 1;
  try {
    return bench(argv[1], argv[2], argv[3], rounds);  // the session ends Chromium either way
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chromium_startup_bench: %s\n", error.what());
    return 1;
  }
}
