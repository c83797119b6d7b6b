// What the page's Chromium tests share: expressions that read the page, and a fixture that
// opens it in a browser session over the virtual controller behind faked hidraw nodes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "browser_session.h"
#include "form/screen_words.h"
#include "model_behind_hidraw.h"

namespace page_test {

using namespace std::chrono_literals;
using linux_backend_test::ModelBehindHidraw;
using web_test::BrowserSession;
using web_test::jsonField;

inline std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// What the live region says now, once it says `words` ("" if it never does).
inline std::string liveRegionSays(const std::string& words) {
  return "(() => { const t = document.getElementById('screen-words'); return t && t.textContent "
         "=== " +
         quoted(words) + " ? t.textContent : null; })()";
}

// Whether the element `id` is what a click at its middle would reach (nothing covers it).
inline std::string onTop(const std::string& id) {
  return "(() => { const e = document.getElementById('" + id +
         "'); if (e === null || e.hidden) return false; const r = e.getBoundingClientRect();"
         " const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);"
         " return hit !== null && e.contains(hit); })()";
}
// Whether the chooser's line, when it shows, lies clear of every banner in sight: true, or
// which banner it covers.
inline std::string pickLineClearsTheBanners() {
  return "(() => { const line = document.getElementById('choose'); if (line.hidden) return true;"
         " const l = line.getBoundingClientRect(); for (const n of [13, 14, 15, 16, 17, 20, 21]) {"
         " const b = document.querySelector('#pictures img[data-number=\"' + n + '\"]'); if "
         "(b.hidden)"
         " continue; const r = b.getBoundingClientRect(); if (l.left < r.right && r.left < l.right"
         " && l.top < r.bottom && r.top < l.bottom) return 'the pick line covers banner ' + n; }"
         " return true; })()";
}
// The page's first-frame mark's detail (page.js): what it showed, and which stage drew it.
inline std::string firstFrameMark() {
  return "(() => { const m = performance.getEntriesByName('quellpad-first-frame')[0];"
         " return m === undefined ? null : m.detail; })()";
}
inline std::string textOf(const std::string& id) {
  return "document.getElementById('" + id + "').textContent";
}

// The tests' opt-in to the sample firmware, and a chooser that answers `answer` (a JS
// expression for its Promise's value), both set before the page's own script.
inline std::string beforePage(const std::string& answer) {
  return "globalThis.quellpadTestAllowFirmware = true; globalThis.quellpadTestChooser = "
         "(filters) => { globalThis.chooserFilters = JSON.stringify(filters);"
         " globalThis.chooserCalls = (globalThis.chooserCalls || 0) + 1; return "
         "Promise.resolve(" +
         answer + "); };";
}

class PageFixture : public ::testing::Test {
 protected:
  // `query` follows the page's address ("?lang=ja").
  void openPage(BrowserSession& browser, const std::string& before, const std::string& query = "") {
    browser_ = &browser;
    browser.whileWaiting = [this] { model.followBus(); };
    browser.request("{\"op\":\"open\",\"name\":\"page\",\"url\":" +
                    quoted(browser.origin() + "/site/index.html" + query) +
                    ",\"before\":" + quoted(before) + "}");
  }
  void TearDown() override {
    if (browser_ != nullptr) {
      browser_->close("page");
      browser_->whileWaiting = nullptr;
    }
  }
  std::string says(const char* words, std::chrono::milliseconds timeout = 30s) {
    return browser_->waitFor("page", liveRegionSays(words), timeout);
  }
  // A screenshot of the page, for a failure's message: its path.
  std::string screenshot() {
    const std::string path = std::filesystem::current_path().string() + "/page-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".png";
    browser_->request("{\"op\":\"shot\",\"name\":\"page\",\"path\":" + quoted(path) + "}");
    return path;
  }
  // A real click at the element's middle; the driver's answer, which says when the element
  // was hidden, disabled or covered by another there.
  ::testing::AssertionResult click(const std::string& selector) {
    const std::string answer = browser_->request(
        "{\"op\":\"click\",\"name\":\"page\",\"selector\":" + quoted(selector) + "}");
    if (jsonField(answer, "clicked") == "true") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "click on " << selector << ": " << answer
                                         << " (the page as it was: " << screenshot() << ")";
  }
  // Clicks Update once the Ready screen offers it.
  void clickUpdate() {
    ASSERT_EQ(says(form::kReadyWords), quoted(form::kReadyWords));
    ASSERT_EQ(browser_->waitFor("page", "!document.getElementById('update').disabled || null", 10s),
              "true");
    ASSERT_TRUE(click("#update"));
  }

  ModelBehindHidraw model;
  BrowserSession* browser_ = nullptr;
};

}  // namespace page_test
