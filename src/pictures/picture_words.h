// The words in the window's pictures, per language: where each sentence stands in which
// picture and how it is drawn (the places, the same in every language), the outlines a
// language's words are drawn from (src/pictures/words/<language>.words, written by
// tools/pictures/quellpad-outline-text and carried by every program), and the words painted
// over a picture's wordless art with the outline rasteriser. Toolkit-free.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictures/outline_raster.h"

namespace picture_words {

// How a place's words are drawn: plain letters in one colour, or a banner's letters ringed by a
// dark outline (the words repeated `ring` logical pixels off in eight directions) over a drop
// shadow `shadowDrop` pixels below.
struct Style {
  outline::Colour letters;
  bool banner = false;
  double ring = 0;
  double shadowDrop = 0;
};

// One place for a sentence in the pictures: its first line's start (or middle, for `middle`)
// and baseline, in logical pixels of the pictures it is drawn in, the font size, the distance
// from one baseline to the next, and the room the words may take.
struct Place {
  const char* name;     // as the words files name it
  const char* context;  // the catalogue's context for its sentence
  const char* english;  // the source text; its lines as they are drawn: englishLines
  const char* englishLines[2];
  double x;
  double y;
  double fontSize;
  double linePitch;
  int maxLines;
  double maxWidth;  // the widest a line may be
  bool middle;
  Style style;
};

std::span<const Place> places();
const Place* findPlace(std::string_view name);

// One drawn line: its words and their outline, in logical pixels of the place's pictures.
struct Line {
  std::string text;
  double x = 0;
  double y = 0;
  outline::Path outline;
};

struct PlaceWords {
  std::string place;
  std::string sentence;
  std::vector<Line> lines;
};

struct LanguageWords {
  std::string language;
  std::vector<PlaceWords> places;

  const PlaceWords* find(std::string_view place) const;
};

// Reads a words file. False, with `error` saying where and why, for anything but a words file
// of this version whose places are all known and whose paths are whole and usable.
bool parse(std::string_view text, LanguageWords* out, std::string* error);

// The text of a words file for `words` (what quellpad-outline-text writes). Coordinates are
// kept to hundredths of a logical pixel.
std::string format(const LanguageWords& words);

// Paints the words of picture `number` (1..21) over `canvas`, which holds the picture's art
// at `scale` (device pixels per logical pixel): each place in `words`, and any place `words`
// lacks from `fallback` (English). Pictures without words are left as they are. False if a
// path could not be drawn (it is left out); the scale must be a finite number in (0, 8].
bool paintWords(int number, double scale, const LanguageWords& words, const LanguageWords& fallback,
                const outline::Canvas& canvas);

// The places picture `number` shows, bottom first, with the opacity of the layer they are on.
struct Shown {
  const Place* place;
  double opacity;
};
std::vector<Shown> placesShownIn(int number);

}  // namespace picture_words
