#!/usr/bin/python3
"""Every translation names the controller's parts as the glossary does.

    check_glossary.py PO_DIR

Reads PO_DIR/glossary.tsv (a row per term: its English spellings, then per language the
rendering and the other forms a sentence may use) and every PO_DIR/*.po. In each translated
entry whose English (msgid or msgid_plural) names a term, every msgstr must contain one of that
language's forms of it, compared without regard to case. An entry may be let off one term by a
translator comment "# glossary-exempt: TERM", for a sentence that truly cannot name it.

Also a fault: a language with a catalogue but no column in the glossary, a column with an
empty cell, and an entry left fuzzy (msgfmt drops it: the language would lack the text).

Prints one line per fault, FILE:LINE: what, and exits 1 if there is any; 2 when there is
nothing to check.
"""
import re
import sys
from pathlib import Path

EXEMPT = re.compile(r"^#\s+glossary-exempt:\s*(.+?)\s*$")


def unquote(literal, where):
    """The text of one C string literal as a po file writes it."""
    if len(literal) < 2 or literal[0] != '"' or literal[-1] != '"':
        raise ValueError(f"{where}: not a quoted string: {literal}")
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r", "a": "\a", "b": "\b",
               "f": "\f", "v": "\v"}
    out, body, i = [], literal[1:-1], 0
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            out.append(escapes.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_po(text, name="po"):
    """The entries of a po file, obsolete ones left out: a dict per entry with 'line' (of its
    msgid), 'fuzzy', 'exempt' (terms), 'msgctxt', 'msgid', 'msgid_plural', 'msgstr' (a list)."""
    entries, entry, field = [], None, None

    def finish():
        if entry is not None and "msgid" in entry:
            entries.append(entry)

    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.strip()
        if not line:
            finish()
            entry, field = None, None
            continue
        if line.startswith("#~"):
            continue
        if entry is None or (line.startswith("#") and field is not None):
            finish()
            entry, field = {"fuzzy": False, "exempt": set(), "msgstr": {}}, None
        if line.startswith("#,"):
            entry["fuzzy"] |= "fuzzy" in [flag.strip() for flag in line[2:].split(",")]
            continue
        exempt = EXEMPT.match(line)
        if exempt:
            entry["exempt"].add(exempt.group(1).casefold())
            continue
        if line.startswith("#"):
            continue
        where = f"{name}:{number}"
        keyword, _, rest = line.partition(" ")
        if line.startswith('"'):
            if field is None:
                raise ValueError(f"{where}: a string continues no keyword")
            keyword, rest = None, line
        elif keyword in ("msgctxt", "msgid", "msgid_plural"):
            field = keyword
            entry[field] = ""
            if keyword == "msgid":
                entry["line"] = number
        elif re.fullmatch(r"msgstr(\[\d+\])?", keyword):
            field = ("msgstr", int(keyword[7:-1]) if "[" in keyword else 0)
            entry["msgstr"][field[1]] = ""
        else:
            raise ValueError(f"{where}: unknown keyword {keyword}")
        value = unquote(rest.strip(), where)
        if isinstance(field, tuple):
            entry["msgstr"][field[1]] += value
        else:
            entry[field] += value
    finish()
    for e in entries:
        e["msgstr"] = [e["msgstr"][k] for k in sorted(e["msgstr"])]
    return entries


def read_glossary(text, name="glossary.tsv"):
    """(terms, languages, faults): terms as [(term, [English spellings], {lang: [forms]})]."""
    rows = [line.split("\t") for line in text.splitlines()
            if line.strip() and not line.startswith("#")]
    if not rows or rows[0][:2] != ["term", "en"]:
        return [], [], [f"{name}: the first row must be: term, en, then the languages"]
    languages, terms, faults = rows[0][2:], [], []
    for row in rows[1:]:
        if len(row) != len(rows[0]) or any(not cell.strip() for cell in row):
            faults.append(f"{name}: the row of '{row[0]}' needs a cell for en and every language")
            continue
        spellings = [s.strip() for s in row[1].split("|")]
        forms = {lang: [f.strip() for f in cell.split("|")]
                 for lang, cell in zip(languages, row[2:])}
        terms.append((row[0], spellings, forms))
    return terms, languages, faults


def names_term(english, spellings):
    """Whether the English text names the term: a spelling as a whole word, or plural."""
    for spelling in spellings:
        pattern = r"(?<![\w-])" + re.escape(spelling) + r"(?:s|es)?(?![\w-])"
        if re.search(pattern, english, re.IGNORECASE):
            return True
    return False


def check_catalogue(entries, language, terms, name):
    faults = []
    for entry in entries:
        if entry["msgid"] == "":
            continue  # the header
        where = f"{name}:{entry['line']}"
        if entry["fuzzy"]:
            faults.append(f"{where}: fuzzy, so left out of the build: {entry['msgid']!r}")
            continue
        if not any(entry["msgstr"]):
            continue  # untranslated: the catalogue's own check counts those
        english = entry["msgid"] + "\n" + entry.get("msgid_plural", "")
        for term, spellings, forms in terms:
            if term.casefold() in entry["exempt"] or not names_term(english, spellings):
                continue
            wanted = forms[language]
            for text in entry["msgstr"]:
                if not any(form.casefold() in text.casefold() for form in wanted):
                    faults.append(f"{where}: '{term}' should be '{wanted[0]}' in {text!r}")
    return faults


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    po_dir = Path(sys.argv[1])
    glossary = po_dir / "glossary.tsv"
    catalogues = sorted(po_dir.glob("*.po"))
    if not glossary.is_file() or not catalogues:
        print(f"{po_dir}: no glossary.tsv or no .po file to check", file=sys.stderr)
        return 2
    terms, languages, faults = read_glossary(glossary.read_text(encoding="utf-8"), str(glossary))
    for po in catalogues:
        language = po.stem
        if language not in languages:
            faults.append(f"{po}: the glossary has no column for {language}")
            continue
        try:
            entries = read_po(po.read_text(encoding="utf-8"), str(po))
        except ValueError as error:
            faults.append(str(error))
            continue
        faults += check_catalogue(entries, language, terms, str(po))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
