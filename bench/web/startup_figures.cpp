/*
 * Turns the JSON text a browser session hands back into plain figures, and needs no browser
 * itself. The small parsers at the top work on tokens cut out by jsonField, and the public
 * functions build on them. A first-frame mark goes through parseFirstFrame and then to
 * wrongScreen, which compares it with what expectedFor gives for the screen. A network answer is
 * split into request objects and summed by file extension. No state is kept between calls.
 */
#include "startup_figures.h"

#include <algorithm>
#include <cstdlib>

#include "browser_session.h"
#include "form/screen_words.h"

namespace startup_bench {
namespace {

using web_test::jsonField;

// What the first frame of each screen shows, as the form draws it in every window: on the
// Ready screen its banner with its words; on the Plug-in screen the ground alone, until the
// animation's first tick brings picture 2 and the screen's words (kFrameIntervalMs later).
struct Expected {
  int markPicture;  // 0: none
  const char* words;
};
Expected expectedFor(Screen screen) {
  return screen == Screen::ready ? Expected{14, form::kReadyWords} : Expected{0, ""};
}

// The text of a JSON string token, with its escapes undone (those JSON.stringify writes for
// the page's words: quotes, backslashes and \uXXXX of ASCII).
bool unquote(const std::string& token, std::string& text) {
  // The size test keeps a lone quote, which is both front and back, from passing as a whole
  // string.
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
  text.clear();
  for (std::size_t i = 1; i + 1 < token.size(); ++i) {
    if (token[i] != '\\') {
      text += token[i];
      continue;
    }
    // In "cut\" the backslash is at index 4 of 6 characters, so i becomes 5, the closing quote
    // itself, and the token is refused.
    if (++i + 1 >= token.size()) return false;  // a backslash before the closing quote
    const char escaped = token[i];
    if (escaped == 'u') {
      // The four digits end at i + 4, which must come before the closing quote at size() - 1.
      if (i + 5 >= token.size()) return false;
      text += static_cast<char>(std::strtol(token.substr(i + 1, 4).c_str(), nullptr, 16));
      i += 4;
    } else {
      text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    }
  }
  return true;
}

bool parseNumber(const std::string& token, double& value) {
  // Without this test an empty token would pass, since strtod stops at its start, which is also
  // its end. It also leaves value untouched, which tallyRequests relies on for its 0.
  if (token.empty()) return false;
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end == token.c_str() + token.size();
}

// The objects of the JSON array `list` ("[{...},{...}]"), each as its text; strings may hold
// braces.
std::vector<std::string> objectsOf(const std::string& list) {
  std::vector<std::string> objects;
  int depth = 0;
  bool inString = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (inString) {
      // Steps over the escaped character, so that \" does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') inString = true;
    // Only the outermost brace sets begin, so a nested object stays inside the text of the one
    // around it.
    if (c == '{' && depth++ == 0) begin = i;
    if (c == '}' && --depth == 0) objects.push_back(list.substr(begin, i + 1 - begin));
  }
  return objects;
}

}  // namespace

const char* nameOf(Screen screen) {
  return screen == Screen::ready ? "Ready" : "Plug-in";
}

// Needs "at", "undrawn" and "pictures", while "scale" and "words" may be missing. After false the
// frame may be partly filled.
bool parseFirstFrame(const std::string& json, FirstFrame& frame) {
  frame = {};
  double value = 0;
  if (!parseNumber(jsonField(json, "at"), value) || value < 0) return false;
  frame.atMs = value;
  if (!parseNumber(jsonField(json, "undrawn"), value)) return false;
  frame.undrawn = static_cast<int>(value);
  if (parseNumber(jsonField(json, "scale"), value)) frame.scale = static_cast<int>(value);
  const std::string words = jsonField(json, "words");
  if (!words.empty() && !unquote(words, frame.words)) return false;
  const std::string list = jsonField(json, "pictures");
  if (list.size() < 2 || list.front() != '[' || list.back() != ']') return false;
  std::size_t at = 1;
  while (at < list.size() - 1) {
    // The last number has no comma after it and ends at the bracket. In "[1,6,14]" the commas are
    // at 2 and 4, then the end is 7, giving 1, 6 and 14; "[]" never enters the loop.
    const std::size_t comma = std::min(list.find(',', at), list.size() - 1);
    if (!parseNumber(list.substr(at, comma - at), value)) return false;
    frame.pictures.push_back(static_cast<int>(value));
    at = comma + 1;
  }
  return true;
}

// Returns the first reason found, so a missing or foreign picture is named before undrawn pictures
// or wrong words.
std::string wrongScreen(const FirstFrame& frame, Screen screen) {
  const auto shows = [&](int number) {
    return std::find(frame.pictures.begin(), frame.pictures.end(), number) != frame.pictures.end();
  };
  const Expected expected = expectedFor(screen);
  if (!shows(1)) return "the ground (picture 1) is not shown";
  if (expected.markPicture != 0 && !shows(expected.markPicture))
    return "picture " + std::to_string(expected.markPicture) + ", which marks the " +
           nameOf(screen) + " screen, is not shown";
  for (const form::ScreenWords& other : form::kScreenWords) {
    // For the Plug-in screen the expected mark is 0, so no real picture in the table is exempt.
    if (other.picture != expected.markPicture && shows(other.picture))
      return "picture " + std::to_string(other.picture) +
             " is shown, which the first frame of the " + nameOf(screen) + " screen has not";
  }
  if (frame.undrawn != 0) return std::to_string(frame.undrawn) + " shown pictures not drawn yet";
  if (frame.words != expected.words) return "the screen says \"" + frame.words + "\"";
  return "";
}

// The query goes first, so that "quellpad.mjs?x=a.b" gives "mjs" and not "b".
std::string typeOfUrl(const std::string& url) {
  std::string path = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme = path.find("://");
  // Without a slash after the host, find gives npos and the whole text is erased, so a host name's
  // last part is not taken for an extension.
  if (scheme != std::string::npos) path.erase(0, path.find('/', scheme + 3));
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot + 1);
}

Tally tallyRequests(const std::string& networkJson) {
  Tally tally;
  for (const std::string& request : objectsOf(jsonField(networkJson, "requests"))) {
    std::string url;
    double bytes = 0;
    // A request without a readable address is left out of all the counts.
    if (!unquote(jsonField(request, "url"), url)) continue;
    parseNumber(jsonField(request, "bytes"), bytes);
    if (jsonField(request, "done") != "true") ++tally.unfinished;
    const std::string type = typeOfUrl(url);
    auto it = std::find_if(tally.types.begin(), tally.types.end(),
                           [&](const TypeTally& t) { return t.type == type; });
    // Inserting may move the vector's elements, so the iterator is taken anew from insert.
    if (it == tally.types.end()) it = tally.types.insert(tally.types.end(), TypeTally{type, 0, 0});
    ++it->files;
    it->bytes += static_cast<std::size_t>(bytes);
    ++tally.files;
    tally.bytes += static_cast<std::size_t>(bytes);
  }
  return tally;
}

// Sorts its own copy, so the caller's order stays. With an even count the two middle values are
// averaged.
Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

}  // namespace startup_bench
