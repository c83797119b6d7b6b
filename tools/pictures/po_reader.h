// The translations of a gettext catalogue (a .po file), as the outline tool needs them: each
// entry's context, source text and translation. Plural forms and comments are passed over.
#pragma once

#include <QHash>
#include <QString>

namespace po {

class Catalogue {
 public:
  // The translation of `source` in `context`; empty when the catalogue has none (an entry
  // missing, untranslated or marked fuzzy).
  QString translation(const QString& context, const QString& source) const;
  void add(const QString& context, const QString& source, const QString& translation);

 private:
  QHash<QString, QString> entries_;  // context, \x04, source -> translation
};

// Reads `path`. False, with `error` naming the line, for a file that cannot be read or is
// not a catalogue (a string that does not close, a keyword out of place).
bool read(const QString& path, Catalogue* out, QString* error);

// The same for a catalogue's text.
bool parse(const QByteArray& text, Catalogue* out, QString* error);

}  // namespace po
