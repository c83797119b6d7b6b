// quellpad-outline-text: turns the words of the window's SVG drawings into outlines, so that
// the pictures are drawn the same whatever fonts a machine has. A one-off tool, run by hand
// when a drawing's words change; its output is committed.
//
//   quellpad-outline-text FONT_FILE DRAWING.svg...
//
// FONT_FILE is the face the drawings name (all their words are DejaVu Sans Bold:
// /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf). Each drawing is rewritten in place:
//
//   <text x="92" y="35" font-size="21">Update Failed</text>
// becomes
//   <path data-text="Update Failed" data-x="92" data-y="35" font-size="21" d="M ..."/>
//
// The words and their place stay in the element (data-text, data-x, data-y; the font's
// attributes where they were, on the element or an enclosing group), so the words can still
// be searched for, and a drawing already outlined can be outlined anew from them: change
// data-text and run the tool again. The glyphs come straight from the font file through
// QRawFont, unhinted, with the font's kerning; no font database is asked.
// Exit status: 0 written, 1 a drawing or the font could not be read or written, 2 bad usage.
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStack>
#include <QString>
#include <QXmlStreamReader>
#include <cstdio>

namespace {

// What decides a piece of words' outline: its words, its place and its font size and anchor.
struct Words {
  QString text;
  qreal x = 0;
  qreal y = 0;
  qreal fontSize = 16;
  bool middle = false;  // text-anchor="middle"
};

bool isWordsElement(const QXmlStreamReader& svg) {
  return svg.name() == QLatin1String("text") ||
         (svg.name() == QLatin1String("path") &&
          svg.attributes().hasAttribute(QLatin1String("data-text")));
}

// Every piece of words in document order, with the font attributes it inherits from its
// enclosing groups.
bool readWords(const QByteArray& drawing, QList<Words>& found) {
  QXmlStreamReader svg(drawing);
  QStack<QHash<QString, QString>> inherited;
  inherited.push({});
  while (!svg.atEnd()) {
    const QXmlStreamReader::TokenType token = svg.readNext();
    if (token == QXmlStreamReader::EndElement) {
      inherited.pop();
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    QHash<QString, QString> here = inherited.top();
    for (const QXmlStreamAttribute& attribute : svg.attributes())
      here.insert(attribute.qualifiedName().toString(), attribute.value().toString());
    inherited.push(here);
    if (!isWordsElement(svg)) continue;
    Words words;
    const bool outlined = svg.name() == QLatin1String("path");
    words.x = here.value(outlined ? QStringLiteral("data-x") : QStringLiteral("x")).toDouble();
    words.y = here.value(outlined ? QStringLiteral("data-y") : QStringLiteral("y")).toDouble();
    words.fontSize = here.value(QStringLiteral("font-size"), QStringLiteral("16")).toDouble();
    words.middle = here.value(QStringLiteral("text-anchor")) == QLatin1String("middle");
    if (outlined) {
      words.text = here.value(QStringLiteral("data-text"));
    } else {
      words.text = svg.readElementText();
      inherited.pop();  // readElementText() consumed the end element
    }
    found.append(words);
  }
  if (svg.hasError()) {
    std::fprintf(stderr, "quellpad-outline-text: %s\n", qPrintable(svg.errorString()));
    return false;
  }
  return true;
}

QString number(qreal value) {
  // Hundredths of a logical pixel: at 300 % a thirtieth of a device pixel.
  QString text = QString::number(qRound(value * 100) / 100.0, 'f', 2);
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QString pathData(const QPainterPath& path) {
  QStringList parts;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element element = path.elementAt(i);
    switch (element.type) {
      case QPainterPath::MoveToElement:
        if (i > 0) parts << QStringLiteral("Z");
        parts << QStringLiteral("M") << number(element.x) << number(element.y);
        break;
      case QPainterPath::LineToElement:
        parts << QStringLiteral("L") << number(element.x) << number(element.y);
        break;
      case QPainterPath::CurveToElement:
        parts << QStringLiteral("C") << number(element.x) << number(element.y);
        break;
      case QPainterPath::CurveToDataElement:
        parts << number(element.x) << number(element.y);
        break;
    }
  }
  if (!parts.isEmpty()) parts << QStringLiteral("Z");
  return parts.join(u' ');
}

QPainterPath outline(const QString& fontFile, const Words& words) {
  const QRawFont font(fontFile, words.fontSize, QFont::PreferNoHinting);
  const QList<quint32> glyphs = font.glyphIndexesForString(words.text);
  const QList<QPointF> advances =
      font.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances | QRawFont::UseDesignMetrics);
  qreal width = 0;
  for (const QPointF& advance : advances) width += advance.x();
  QPointF pen(words.x - (words.middle ? width / 2 : 0), words.y);
  QPainterPath path;
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    path.addPath(font.pathForGlyph(glyphs[i]).translated(pen));
    pen += advances[i];
  }
  return path;
}

QString escaped(const QString& text) {
  return text.toHtmlEscaped();  // &, <, > and " as entities
}

// The element for `words`: the old element's attributes less its place and outline, then its
// words, place and outline.
QString outlinedElement(const QString& oldAttributes, const Words& words, const QString& d) {
  static const QRegularExpression attribute(QStringLiteral("([\\w:-]+)=\"([^\"]*)\""));
  static const QStringList replaced{QStringLiteral("x"),         QStringLiteral("y"),
                                    QStringLiteral("data-x"),    QStringLiteral("data-y"),
                                    QStringLiteral("data-text"), QStringLiteral("d")};
  QString element = QStringLiteral("<path data-text=\"%1\" data-x=\"%2\" data-y=\"%3\"")
                        .arg(escaped(words.text), number(words.x), number(words.y));
  for (const auto& match : attribute.globalMatch(oldAttributes))
    if (!replaced.contains(match.captured(1))) element += u' ' + match.captured(0);
  return element + QStringLiteral(" d=\"") + d + QStringLiteral("\"/>");
}

bool outlineDrawing(const QString& fontFile, const QString& path) {
  QFile in(path);
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "quellpad-outline-text: %s: %s\n", qPrintable(path),
                 qPrintable(in.errorString()));
    return false;
  }
  const QByteArray drawing = in.readAll();
  QList<Words> words;
  if (!readWords(drawing, words)) return false;

  // The elements in the same order as the reader met them.
  static const QRegularExpression element(
      QStringLiteral("<text\\b([^>]*)>[^<]*</text>|<path\\b([^>]*\\bdata-text=\"[^\"]*\"[^>]*)/>"));
  QString text = QString::fromUtf8(drawing);
  QString rewritten;
  qsizetype from = 0;
  qsizetype index = 0;
  for (const auto& match : element.globalMatch(text)) {
    if (index >= words.size()) break;
    const QString attributes = match.captured(1).isNull() ? match.captured(2) : match.captured(1);
    rewritten += text.mid(from, match.capturedStart() - from);
    rewritten +=
        outlinedElement(attributes, words[index], pathData(outline(fontFile, words[index])));
    from = match.capturedEnd();
    ++index;
  }
  if (index != words.size()) {
    std::fprintf(stderr, "quellpad-outline-text: %s: words the tool cannot place\n",
                 qPrintable(path));
    return false;
  }
  rewritten += text.mid(from);
  QSaveFile out(path);
  if (out.open(QIODevice::WriteOnly) && out.write(rewritten.toUtf8()) >= 0 && out.commit())
    return true;
  std::fprintf(stderr, "quellpad-outline-text: %s: %s\n", qPrintable(path),
               qPrintable(out.errorString()));
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: quellpad-outline-text FONT_FILE DRAWING.svg...\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString fontFile = QString::fromLocal8Bit(argv[1]);
  if (!QRawFont(fontFile, 16).isValid()) {
    std::fprintf(stderr, "quellpad-outline-text: %s: not a font\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i)
    if (!outlineDrawing(fontFile, QString::fromLocal8Bit(argv[i]))) return 1;
  return 0;
}
