// quellpad-outline-text: turns a language's words for the window's pictures into outlines, so
// that the programs draw them the same whatever fonts a machine has, and need no font at all.
// Run by hand when words change; its output, src/pictures/words/LANGUAGE.words, is committed.
//
//   quellpad-outline-text FONT_FILE LANGUAGE OUTPUT.words [CATALOGUE.po]
//
// FONT_FILE is the face the language's words are drawn in: DejaVu Sans Bold for the Latin and
// Cyrillic scripts (/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf), the Noto Sans CJK
// face that belongs to the language for Chinese, Japanese and Korean (a collection's face is
// chosen as FILE.ttc:FAMILY, "Noto Sans CJK JP"). English takes the pictures' source texts
// with their lines as they have always been drawn; another language takes each place's
// sentence from CATALOGUE.po (the entry with the place's context and English text) and breaks
// it into the lines of its place by its language's rules: Chinese and Japanese between any two
// characters (never before closing punctuation nor after an opening one), others at spaces.
// A place the catalogue does not translate is left out: the programs draw its English.
//
// The glyphs come straight from the font file through QRawFont, unhinted, with the font's
// kerning; no font database is asked for a font the command line does not name.
// Exit status: 0 written; 1 the font, the catalogue or the output could not be read or
// written, or a sentence does not fit its place (the language and the text on stderr); 2 bad
// usage.
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QList>
#include <QPainterPath>
#include <QRawFont>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <optional>

#include "pictures/picture_words.h"
#include "po_reader.h"

namespace {

using picture_words::Place;

QRawFont openFont(const QString& argument, qreal pixelSize) {
  // FILE:FAMILY picks one face of a collection: the file is added to this program's own font
  // list and the face asked for by its family there.
  const qsizetype colon = argument.lastIndexOf(u':');
  if (colon > 0 && !QFile::exists(argument)) {
    const QString file = argument.left(colon), family = argument.mid(colon + 1);
    const int id = QFontDatabase::addApplicationFont(file);
    if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(family)) return {};
    QFont font(family);
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(QFont::Bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    QRawFont raw = QRawFont::fromFont(font);
    raw.setPixelSize(pixelSize);
    return raw;
  }
  return QRawFont(argument, pixelSize, QFont::PreferNoHinting);
}

struct Shaped {
  QList<quint32> glyphs;
  QList<QPointF> advances;
  qreal width = 0;
};

Shaped shape(const QRawFont& font, const QString& text) {
  Shaped shaped;
  shaped.glyphs = font.glyphIndexesForString(text);
  shaped.advances = font.advancesForGlyphIndexes(
      shaped.glyphs, QRawFont::KernedAdvances | QRawFont::UseDesignMetrics);
  for (const QPointF& advance : shaped.advances) shaped.width += advance.x();
  return shaped;
}

// Whether a glyph is missing: the font has nothing for a character of the text.
bool covers(const Shaped& shaped) {
  return !shaped.glyphs.contains(0u);
}

bool breaksBetweenCharacters(const QString& language) {
  return language.startsWith(QLatin1String("zh")) || language.startsWith(QLatin1String("ja"));
}

bool isClosing(char32_t c) {
  static const QString closing = QStringLiteral(
      "、。，．,.!?！？：；:;)）」』】〉》〕]］}｝ー・…ぁぃぅぇぉっゃゅょァィゥェォッャュョ");
  return closing.contains(QString::fromUcs4(&c, 1));
}

bool isOpening(char32_t c) {
  static const QString opening = QStringLiteral("(（「『【〈《〔[［{｛");
  return opening.contains(QString::fromUcs4(&c, 1));
}

bool isWide(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The places a line may end, as positions in `characters`: at a space (the space is dropped),
// and for Chinese and Japanese also between two characters where one of them is wide.
QList<qsizetype> breakOpportunities(const QList<char32_t>& characters, bool betweenCharacters) {
  QList<qsizetype> at;
  for (qsizetype i = 1; i < characters.size(); ++i) {
    const char32_t before = characters[i - 1], here = characters[i];
    if (here == U' ') {
      at.append(i);
    } else if (betweenCharacters && before != U' ' && (isWide(before) || isWide(here)) &&
               !isClosing(here) && !isOpening(before)) {
      at.append(i);
    }
  }
  return at;
}

QString textOf(const QList<char32_t>& characters, qsizetype from, qsizetype to) {
  return QString::fromUcs4(characters.constData() + from, to - from).trimmed();
}

// The lines of `sentence`, each as wide as its place allows, breaking as late as it can; none
// if the sentence does not fit in the place's lines.
std::optional<QStringList> breakIntoLines(const QRawFont& font, const QString& sentence,
                                          const Place& place, const QString& language) {
  QList<char32_t> characters;
  for (const uint c : sentence.toUcs4()) characters.append(char32_t(c));
  QList<qsizetype> ends = breakOpportunities(characters, breaksBetweenCharacters(language));
  ends.append(characters.size());
  QStringList lines;
  qsizetype start = 0;
  while (start < characters.size()) {
    qsizetype end = -1;
    for (const qsizetype candidate : ends)
      if (candidate > start &&
          shape(font, textOf(characters, start, candidate)).width <= place.maxWidth)
        end = candidate;
    if (end < 0) return std::nullopt;  // a word wider than the place
    lines << textOf(characters, start, end);
    start = end;
    while (start < characters.size() && characters[start] == U' ') ++start;
  }
  if (lines.size() > place.maxLines) return std::nullopt;
  return lines;
}

outline::Path toOutline(const QPainterPath& path) {
  outline::Path out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        if (i > 0) out.close();
        out.moveTo(e.x, e.y);
        break;
      case QPainterPath::LineToElement:
        out.lineTo(e.x, e.y);
        break;
      case QPainterPath::CurveToElement: {
        const QPainterPath::Element c2 = path.elementAt(i + 1), to = path.elementAt(i + 2);
        out.cubicTo(e.x, e.y, c2.x, c2.y, to.x, to.y);
        i += 2;
        break;
      }
      case QPainterPath::CurveToDataElement:
        break;  // taken with its curve
    }
  }
  if (!out.empty()) out.close();
  return out;
}

// The outline of one line of a place, its start given by the place's anchor.
picture_words::Line outlineLine(const QRawFont& font, const Place& place, const QString& text,
                                int index) {
  const Shaped shaped = shape(font, text);
  const qreal y = place.y + index * place.linePitch;
  const qreal x = place.x - (place.middle ? shaped.width / 2 : 0);
  QPointF pen(x, y);
  QPainterPath path;
  for (qsizetype i = 0; i < shaped.glyphs.size(); ++i) {
    path.addPath(font.pathForGlyph(shaped.glyphs[i]).translated(pen));
    pen += shaped.advances[i];
  }
  return {text.toStdString(), place.x, y, toOutline(path)};
}

void complain(const QString& language, const QString& why, const QString& text) {
  std::fprintf(stderr, "quellpad-outline-text: %s: %s: \"%s\"\n", qPrintable(language),
               qPrintable(why), text.toUtf8().constData());
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: quellpad-outline-text FONT_FILE[:FAMILY] LANGUAGE OUTPUT.words "
                 "[CATALOGUE.po]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString fontArgument = QString::fromLocal8Bit(argv[1]);
  const QString language = QString::fromLocal8Bit(argv[2]);
  const bool english = language == QLatin1String("en");
  if (english == (argc == 5)) {
    std::fprintf(stderr,
                 "quellpad-outline-text: English takes no catalogue, any other language one\n");
    return 2;
  }
  if (!openFont(fontArgument, 16).isValid()) {
    std::fprintf(stderr, "quellpad-outline-text: %s: not a font\n", argv[1]);
    return 1;
  }
  po::Catalogue catalogue;
  if (!english) {
    QString error;
    if (!po::read(QString::fromLocal8Bit(argv[4]), &catalogue, &error)) {
      std::fprintf(stderr, "quellpad-outline-text: %s: %s\n", argv[4], qPrintable(error));
      return 1;
    }
  }

  picture_words::LanguageWords words;
  words.language = language.toStdString();
  bool fits = true;
  for (const Place& place : picture_words::places()) {
    const QRawFont font = openFont(fontArgument, place.fontSize);
    QString sentence = QString::fromUtf8(place.english);
    QStringList lines;
    if (english) {
      for (const char* line : place.englishLines)
        if (line != nullptr) lines << QString::fromUtf8(line);
    } else {
      sentence = catalogue.translation(QString::fromUtf8(place.context), sentence);
      if (sentence.isEmpty()) continue;  // drawn in English
      const std::optional<QStringList> broken = breakIntoLines(font, sentence, place, language);
      if (!broken) {
        complain(language, QStringLiteral("does not fit its place (%1)").arg(place.name), sentence);
        fits = false;
        continue;
      }
      lines = *broken;
    }
    picture_words::PlaceWords placeWords{place.name, sentence.toStdString(), {}};
    for (int i = 0; i < lines.size(); ++i) {
      if (shape(font, lines[i]).width > place.maxWidth) {
        complain(language, QStringLiteral("is wider than its place (%1)").arg(place.name),
                 lines[i]);
        fits = false;
      }
      if (!covers(shape(font, lines[i]))) {
        complain(language, QStringLiteral("the font lacks a character of"), lines[i]);
        fits = false;
      }
      placeWords.lines.push_back(outlineLine(font, place, lines[i], i));
    }
    words.places.push_back(std::move(placeWords));
  }
  if (!fits) return 1;

  QSaveFile out(QString::fromLocal8Bit(argv[3]));
  const QByteArray text = QByteArray::fromStdString(picture_words::format(words));
  if (out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit()) return 0;
  std::fprintf(stderr, "quellpad-outline-text: %s: %s\n", argv[3], qPrintable(out.errorString()));
  return 1;
}
