// The places of the pictures' words, the words files, and the words painted over the art.
#include "pictures/picture_words.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace picture_words {
namespace {

// A shown place's context and sentence, marked for the catalogue's template (the extractor
// reads WORDS_PLACE as a text with its context); the places no screen shows stay English.
#define WORDS_PLACE(context, sentence) context, sentence

using outline::Colour;

constexpr Colour kWhite{0xff, 0xff, 0xff, 1};
constexpr Colour kShadow{0x00, 0x08, 0x14, 0.5};
constexpr Colour kRing{0x07, 0x14, 0x2e, 1};

// The banners' two sizes of ring and shadow: the large letters' and the small ones'.
constexpr Style banner(Colour letters, bool large) {
  return {letters, true, large ? 2 : 1.5, large ? 4.5 : 3.5};
}
constexpr Style plain(Colour letters) {
  return {letters, false, 0, 0};
}

// Lines left of a place start at x and stay inside the instruction panel (x 10 to 628) with
// ten pixels to spare; a banner's lines stay inside its frame with room for the ring.
constexpr Place kPlaces[] = {
    {"title",
     // TRANSLATORS: drawn in the picture: keep it as short as the English, it has that room.
     WORDS_PLACE("picture:background.svg", "Firmware Update"),
     {"Firmware Update", nullptr},
     22,
     42,
     26,
     0,
     1,
     596,
     false,
     plain(kWhite)},
    {"steps-one-and-two",
     // TRANSLATORS: drawn in the picture: keep it as short as the English, it has that room.
     WORDS_PLACE("picture:instructions-hold.svg",
                 "Please press D-pad Right and L3, hold it, then connect the controller to PC."),
     {"Please press D-pad Right and L3, hold it,", "then connect the controller to PC."},
     88,
     392,
     16,
     21,
     2,
     530,
     false,
     plain(kWhite)},
    {"reset-key",
     // TRANSLATORS: drawn in the picture: keep it as short as the English, it has that room.
     WORDS_PLACE("picture:instructions.svg", "Reset Key"),
     {"Reset Key", nullptr},
     519,
     78,
     16,
     0,
     1,
     115,
     false,
     plain(kWhite)},
    {"step-three",
     // TRANSLATORS: drawn in the picture: keep it as short as the English, it has that room.
     WORDS_PLACE("picture:instructions.svg",
                 "Keep pressing D-pad Right and L3, and then press Reset Key."),
     {"Keep pressing D-pad Right and L3,", "and then press Reset Key."},
     88,
     444,
     16,
     21,
     2,
     530,
     false,
     plain(kWhite)},
    {"plug-in-and-switch",
     "picture:banner-plug-in-and-switch.svg",
     "Please plug in controller and switch to updata mode",
     {"Please plug in controller and switch to updata mode", nullptr},
     224.5,
     24,
     14,
     0,
     1,
     441,
     true,
     banner(kWhite, false)},
    {"ready",
     // TRANSLATORS: drawn in the picture: keep it as short as the English, it has that room.
     WORDS_PLACE("picture:banner-ready.svg", "Ready to update firmware"),
     {"Ready to update firmware", nullptr},
     320,
     25,
     22,
     0,
     1,
     628,
     true,
     banner(kWhite, true)},
    {"updating",
     // TRANSLATORS: drawn in the picture: keep it as short as the English, it has that room.
     WORDS_PLACE("picture:banner-updating.svg", "Updating... Do not remove the controller !"),
     {"Updating... Do not remove the controller !", nullptr},
     183,
     27,
     14.5,
     0,
     1,
     358,
     true,
     banner({0xff, 0xd2, 0x1f, 1}, false)},
    {"success",
     "picture:banner-success.svg",
     "Update successful",
     {"Update successful", nullptr},
     216,
     42,
     30,
     0,
     1,
     424,
     true,
     banner({0x3f, 0xe0, 0x6b, 1}, true)},
    {"success-next",
     "picture:banner-success.svg",
     "\"Please release the update mode\"",
     {"\"Please release the update mode\"", nullptr},
     216,
     76,
     19,
     0,
     1,
     424,
     true,
     banner({0x3f, 0xe0, 0x6b, 1}, true)},
    {"failed",
     "picture:banner-failed.svg",
     "Update Failed",
     {"Update Failed", nullptr},
     92,
     35,
     21,
     0,
     1,
     176,
     true,
     banner({0xff, 0x3b, 0x3b, 1}, true)},
    {"plug-in",
     "picture:banner-plug-in.svg",
     "\"Please plug in controller\"",
     {"\"Please plug in controller\"", nullptr},
     118,
     27,
     14.5,
     0,
     1,
     228,
     true,
     banner(kWhite, false)},
    {"switch",
     "picture:banner-switch.svg",
     "\"switch to updata mode\"",
     {"\"switch to updata mode\"", nullptr},
     109.5,
     26,
     14.5,
     0,
     1,
     211,
     true,
     banner(kWhite, false)},
};

// The dimmed steps of the reset-key pictures (src/pictures_qt: their layer's opacity).
constexpr double kDoneStepsOpacity = 0.3;

// ---- the words file ------------------------------------------------------------------------

constexpr std::string_view kMagic = "quellpad-words 1";
// A coordinate in hundredths, as a words file writes it; any larger is no outline.
constexpr long kMaxHundredths = 100'000'000;

std::string_view nextLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Reads a number of hundredths after optional spaces; false if there is none.
bool readHundredths(std::string_view& text, long* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  long number = 0;
  while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
    number = number * 10 + (text.front() - '0');
    if (number > kMaxHundredths) return false;
    text.remove_prefix(1);
  }
  *value = negative ? -number : number;
  return true;
}

// Reads a number with at most two decimals ("224.5") as hundredths; false if there is none.
bool readDecimal(std::string_view& text, long* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const bool negative = !text.empty() && text.front() == '-';
  long whole = 0;
  if (!readHundredths(text, &whole) || std::labs(whole) > kMaxHundredths / 100) return false;
  long fraction = 0;
  if (!text.empty() && text.front() == '.') {
    text.remove_prefix(1);
    for (int digit = 0; digit < 2; ++digit) {
      fraction *= 10;
      if (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        fraction += text.front() - '0';
        text.remove_prefix(1);
      } else if (digit == 0) {
        return false;  // a point with no decimal after it
      }
    }
    if (!text.empty() && text.front() >= '0' && text.front() <= '9') return false;
  }
  *value = whole * 100 + (negative ? -fraction : fraction);
  return true;
}

// A path as the words file writes it: commands M, L, Q, C and Z, each point given as its
// distance in hundredths of a pixel from the point before.
bool readPath(std::string_view text, outline::Path* path) {
  long x = 0, y = 0;
  const auto readPoint = [&](outline::Point* point) {
    long dx = 0, dy = 0;
    if (!readHundredths(text, &dx) || !readHundredths(text, &dy)) return false;
    x += dx;
    y += dy;
    if (std::labs(x) > kMaxHundredths || std::labs(y) > kMaxHundredths) return false;
    *point = {x / 100.0, y / 100.0};
    return true;
  };
  while (!text.empty()) {
    const char op = text.front();
    text.remove_prefix(1);
    outline::Point a, b, c;
    switch (op) {
      case ' ':
        break;
      case 'M':
      case 'L':
        if (!readPoint(&a)) return false;
        op == 'M' ? path->moveTo(a.x, a.y) : path->lineTo(a.x, a.y);
        break;
      case 'Q':
        if (!readPoint(&a) || !readPoint(&b)) return false;
        path->quadTo(a.x, a.y, b.x, b.y);
        break;
      case 'C':
        if (!readPoint(&a) || !readPoint(&b) || !readPoint(&c)) return false;
        path->cubicTo(a.x, a.y, b.x, b.y, c.x, c.y);
        break;
      case 'Z':
        path->close();
        break;
      default:
        return false;
    }
  }
  return path->usable();
}

long hundredths(double value) {
  return std::lround(value * 100);
}

void writePath(const outline::Path& path, std::string& out) {
  long x = 0, y = 0;
  const auto point = [&](outline::Point p) {
    const long px = hundredths(p.x), py = hundredths(p.y);
    out += std::to_string(px - x) + ' ' + std::to_string(py - y);
    x = px;
    y = py;
  };
  for (const outline::Command& command : path.commands()) {
    switch (command.op) {
      case outline::Op::Move:
      case outline::Op::Line:
        out += command.op == outline::Op::Move ? 'M' : 'L';
        point(command.to);
        break;
      case outline::Op::Quad:
        out += 'Q';
        point(command.c1);
        out += ' ';
        point(command.to);
        break;
      case outline::Op::Cubic:
        out += 'C';
        point(command.c1);
        out += ' ';
        point(command.c2);
        out += ' ';
        point(command.to);
        break;
      case outline::Op::Close:
        out += 'Z';
        break;
    }
  }
}

std::string numberText(double value) {
  const long h = hundredths(value);
  std::string text = std::to_string(std::labs(h) / 100);
  if (h % 100 != 0) {
    const long fraction = std::labs(h) % 100;
    text += '.';
    text += char('0' + fraction / 10);
    if (fraction % 10 != 0) text += char('0' + fraction % 10);
  }
  return h < 0 ? '-' + text : text;
}

// ---- painting ------------------------------------------------------------------------------

struct Pass {
  double dx;
  double dy;
  Colour colour;
};

std::vector<Pass> passesOf(const Style& style) {
  if (!style.banner) return {{0, 0, style.letters}};
  const double r = style.ring;
  const double d = std::round(r / std::sqrt(2.0) * 100) / 100;
  return {{0, style.shadowDrop, kShadow},
          {r, 0, kRing},
          {-r, 0, kRing},
          {0, r, kRing},
          {0, -r, kRing},
          {d, d, kRing},
          {-d, d, kRing},
          {d, -d, kRing},
          {-d, -d, kRing},
          {0, 0, style.letters}};
}

// The device pixels a path's points (and so the path) lie within, at `scale` shifted by
// (dx, dy) logical pixels, cut to the canvas. False if it covers none of the canvas.
bool boundsOn(const outline::Path& path, double scale, double dx, double dy,
              const outline::Canvas& canvas, int* left, int* top, int* right, int* bottom) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const auto take = [&](outline::Point p) {
    minX = std::min(minX, (p.x + dx) * scale);
    maxX = std::max(maxX, (p.x + dx) * scale);
    minY = std::min(minY, (p.y + dy) * scale);
    maxY = std::max(maxY, (p.y + dy) * scale);
  };
  for (const outline::Command& command : path.commands()) {
    if (command.op == outline::Op::Close) continue;
    take(command.to);
    if (command.op == outline::Op::Quad || command.op == outline::Op::Cubic) take(command.c1);
    if (command.op == outline::Op::Cubic) take(command.c2);
  }
  if (!(minX <= maxX) || !(minY <= maxY)) return false;
  *left = int(std::max(0.0, std::floor(minX)));
  *top = int(std::max(0.0, std::floor(minY)));
  *right = int(std::min(double(canvas.width), std::ceil(maxX)));
  *bottom = int(std::min(double(canvas.height), std::ceil(maxY)));
  return *left < *right && *top < *bottom;
}

bool paintLine(const outline::Path& path, double scale, const Pass& pass, double opacity,
               const outline::Canvas& canvas) {
  if (!path.usable()) return false;
  int left = 0, top = 0, right = 0, bottom = 0;
  if (!boundsOn(path, scale, pass.dx, pass.dy, canvas, &left, &top, &right, &bottom)) return true;
  outline::Coverage coverage(right - left, bottom - top);
  if (!coverage.fill(path, {scale, pass.dx * scale - left, pass.dy * scale - top})) return false;
  Colour colour = pass.colour;
  colour.alpha *= opacity;
  outline::paintOver(canvas, left, top, coverage, colour);
  return true;
}

#undef WORDS_PLACE

}  // namespace

std::span<const Place> places() {
  return kPlaces;
}

const Place* findPlace(std::string_view name) {
  for (const Place& place : kPlaces)
    if (name == place.name) return &place;
  return nullptr;
}

const PlaceWords* LanguageWords::find(std::string_view place) const {
  for (const PlaceWords& words : places)
    if (words.place == place) return &words;
  return nullptr;
}

bool parse(std::string_view text, LanguageWords* out, std::string* error) {
  *out = {};
  int number = 0;
  const auto fail = [&](const char* why) {
    if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
    *out = {};
    return false;
  };
  while (!text.empty()) {
    const std::string_view line = nextLine(text);
    ++number;
    if (number == 1) {
      if (line != kMagic) return fail("not a words file of this version");
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    if (startsWith(line, "language ")) {
      out->language = std::string(line.substr(9));
    } else if (startsWith(line, "place ")) {
      const std::string_view rest = line.substr(6);
      const std::size_t space = rest.find(' ');
      const std::string_view name = rest.substr(0, space);
      if (findPlace(name) == nullptr) return fail("a place the pictures do not have");
      if (out->find(name) != nullptr) return fail("a place given twice");
      out->places.push_back(
          {std::string(name),
           space == std::string_view::npos ? "" : std::string(rest.substr(space + 1)),
           {}});
    } else if (startsWith(line, "line ")) {
      if (out->places.empty()) return fail("a line before any place");
      std::string_view rest = line.substr(5);
      long x = 0, y = 0;
      if (!readDecimal(rest, &x) || !readDecimal(rest, &y) || rest.empty() || rest.front() != ' ')
        return fail("a line without its place");
      out->places.back().lines.push_back({std::string(rest.substr(1)), x / 100.0, y / 100.0, {}});
    } else if (startsWith(line, "path ")) {
      if (out->places.empty() || out->places.back().lines.empty())
        return fail("a path before its line");
      Line& drawn = out->places.back().lines.back();
      if (!drawn.outline.empty() || !readPath(line.substr(5), &drawn.outline))
        return fail("a path that is not whole or not usable");
    } else {
      return fail("not a words file's line");
    }
  }
  if (number == 0) return fail("empty");
  if (out->language.empty()) return fail("no language");
  return true;
}

std::string format(const LanguageWords& words) {
  std::string out = std::string(kMagic) + "\n";
  out +=
      "# Written by quellpad-outline-text: each place's sentence, then each of its lines with\n"
      "# its start and its outline (M, L, Q, C, Z, each point in hundredths of a pixel from\n"
      "# the one before).\n";
  out += "language " + words.language + "\n";
  for (const PlaceWords& place : words.places) {
    out += "place " + place.place + " " + place.sentence + "\n";
    for (const Line& line : place.lines) {
      out += "line " + numberText(line.x) + " " + numberText(line.y) + " " + line.text + "\n";
      out += "path ";
      writePath(line.outline, out);
      out += "\n";
    }
  }
  return out;
}

std::vector<Shown> placesShownIn(int number) {
  const auto place = [](const char* name) { return findPlace(name); };
  switch (number) {
    case 1:
      return {{place("title"), 1}};
    case 2:
    case 3:
    case 4:
    case 5:
    case 18:
    case 19: {
      const double done = number >= 18 ? kDoneStepsOpacity : 1;
      return {{place("title"), 1},
              {place("reset-key"), 1},
              {place("step-three"), 1},
              {place("steps-one-and-two"), done}};
    }
    case 13:
      return {{place("plug-in-and-switch"), 1}};
    case 14:
      return {{place("ready"), 1}};
    case 15:
      return {{place("updating"), 1}};
    case 16:
      return {{place("success"), 1}, {place("success-next"), 1}};
    case 17:
      return {{place("failed"), 1}};
    case 20:
      return {{place("plug-in"), 1}};
    case 21:
      return {{place("switch"), 1}};
    default:
      return {};
  }
}

bool paintWords(int number, double scale, const LanguageWords& words, const LanguageWords& fallback,
                const outline::Canvas& canvas) {
  if (!std::isfinite(scale) || scale <= 0 || scale > 8 || canvas.pixels == nullptr) return false;
  const std::vector<Shown> shown = placesShownIn(number);
  bool whole = true;
  // Places drawn in one style are drawn pass by pass, as a banner's words were: every line's
  // shadow, then every line's ring, then the letters, so that no line's ring covers another's
  // letters.
  for (std::size_t first = 0; first < shown.size();) {
    std::size_t end = first + 1;
    while (end < shown.size() && shown[end].place->style.banner && shown[first].place->style.banner)
      ++end;
    const std::size_t passes = passesOf(shown[first].place->style).size();
    for (std::size_t pass = 0; pass < passes; ++pass) {
      for (std::size_t i = first; i < end; ++i) {
        const PlaceWords* placeWords = words.find(shown[i].place->name);
        if (placeWords == nullptr) placeWords = fallback.find(shown[i].place->name);
        if (placeWords == nullptr) continue;
        const Pass inPlace = passesOf(shown[i].place->style)[pass];
        for (const Line& line : placeWords->lines)
          whole = paintLine(line.outline, scale, inPlace, shown[i].opacity, canvas) && whole;
      }
    }
    first = end;
  }
  return whole;
}

}  // namespace picture_words
