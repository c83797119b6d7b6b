// A reader for gettext catalogues: keywords followed by C-quoted strings, a string continued
// by strings alone on the following lines.
#include "po_reader.h"

#include <QFile>
#include <QList>

namespace po {
namespace {

struct Entry {
  QString context;
  QString source;
  QString translation;
  // Set by a "#," line ahead of the entry's first keyword, so it has to last until finish() closes
  // that entry.
  bool fuzzy = false;
  bool plural = false;
};

// The C-quoted string at the start of `line` ("..." with \n, \t, \", \\), or false.
bool unquote(QByteArrayView line, QByteArray* out) {
  line = line.trimmed();
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return false;
  out->clear();
  // Stops before the last character, which is the closing quote already checked above.
  for (qsizetype i = 1; i + 1 < line.size(); ++i) {
    char c = line[i];
    if (c == '"') return false;  // a quote that ends the string early
    if (c == '\\') {
      // The backslash may not escape the closing quote: in "ab\" (5 characters) it sits at i = 3,
      // and 3 + 2 reaches the size, so the string never closes.
      if (i + 2 >= line.size()) return false;
      switch (line[++i]) {
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        case '"':
          c = '"';
          break;
        case '\\':
          c = '\\';
          break;
        default:
          return false;
      }
    }
    out->append(c);
  }
  return true;
}

}  // namespace

QString Catalogue::translation(const QString& context, const QString& source) const {
  // The separator keeps pairs apart that would otherwise join to the same key, such as "ab" with
  // "c" and "a" with "bc". A missing key gives an empty string.
  return entries_.value(context + QChar(4) + source);
}

void Catalogue::add(const QString& context, const QString& source, const QString& translation) {
  // A pair added twice keeps the later translation.
  entries_.insert(context + QChar(4) + source, translation);
}

// Goes line by line, gathering raw bytes that finish() decodes as UTF-8 once the entry is
// complete.
bool parse(const QByteArray& text, Catalogue* out, QString* error) {
  *out = {};
  Entry entry;
  QByteArray* current = nullptr;  // the string that continuation lines add to
  QByteArray context, source, translation;
  bool inEntry = false;
  // Stores the entry gathered so far, if it qualifies, and resets all state for the next one. An
  // empty source is the catalogue's header, and an empty translation is an untranslated text;
  // neither is stored. With no entry open it only resets.
  const auto finish = [&] {
    if (inEntry && !entry.fuzzy && !entry.plural && !source.isEmpty() && !translation.isEmpty())
      out->add(QString::fromUtf8(context), QString::fromUtf8(source),
               QString::fromUtf8(translation));
    entry = {};
    context.clear();
    source.clear();
    translation.clear();
    current = nullptr;
    inEntry = false;
  };
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype number = 0; number < lines.size(); ++number) {
    const QByteArray line = lines[number].trimmed();
    // Empties the catalogue, so a failed parse leaves no partial result, and returns false for the
    // caller to pass on. Lines are reported from 1.
    const auto fail = [&](const char* why) {
      if (error != nullptr)
        *error = QStringLiteral("line %1: %2").arg(number + 1).arg(QLatin1String(why));
      *out = {};
      return false;
    };
    QByteArray value;
    if (line.isEmpty()) {
      finish();
    } else if (line.startsWith('#')) {
      // Closing comes before the flag is read, because finish() would clear it. Comments ahead of
      // the first keyword close nothing, so an earlier fuzzy mark survives them.
      if (inEntry && current != nullptr) finish();
      if (line.startsWith("#,") && line.contains("fuzzy")) entry.fuzzy = true;
    } else if (line.startsWith('"')) {
      if (current == nullptr || !unquote(line, &value)) return fail("a string out of place");
      // For example, msgid "" followed by "Hello " and "world" makes the source "Hello world".
      current->append(value);
    } else {
      const qsizetype space = line.indexOf(' ');
      const QByteArray keyword = line.left(space);
      if (space < 0 || !unquote(line.mid(space + 1), &value))
        return fail("a keyword without its string");
      if (keyword == "msgctxt") {
        // A new context starts the next entry even without a blank line between them.
        if (inEntry && !source.isNull() && current != &context) finish();
        context = value;
        current = &context;
      } else if (keyword == "msgid") {
        // After a translation this is a new entry; after msgctxt it belongs to the same one, whose
        // context must be kept.
        if (current == &translation) finish();
        source = value;
        current = &source;
      } else if (keyword == "msgstr" || keyword == "msgstr[0]") {
        if (current != &source && current != nullptr)
          return fail("a translation without its source");
        translation = value;
        current = &translation;
        entry.plural = keyword != "msgstr";
      } else if (keyword == "msgid_plural" || keyword.startsWith("msgstr[")) {
        entry.plural = true;
        current = nullptr;
        static QByteArray ignored;
        ignored = value;
        current = &ignored;
      } else {
        return fail("not a catalogue's keyword");
      }
      // Set after the branches, since a finish() in one of them clears it.
      inEntry = true;
    }
  }
  // Without a final line break, no empty line has closed the last entry.
  finish();
  return true;
}

// When the file cannot be opened, `out` keeps its contents and the error is the system's message,
// with no line number.
bool read(const QString& path, Catalogue* out, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  return parse(file.readAll(), out, error);
}

}  // namespace po
