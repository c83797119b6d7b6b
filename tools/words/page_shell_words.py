#!/usr/bin/env python3
"""Makes the page's shell words: the few texts page.js shows before the module has loaded
(a browser that cannot run the updater), in every language of po/LINGUAS, as one small JSON
file that the page fetches only then:

  {"de": {"<English>": "<German>", ...}, "es": {...}, ...}

The texts are those page.js marks with tr('...') (the template's extractor reads them there
too); English is the page's own and is not in the file. A language that lacks one of them (or
has it fuzzy) leaves it out, and the page shows that text in English.

  page_shell_words.py PO_DIR PAGE_JS OUTPUT.json
"""

import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import po  # noqa: E402

# tr('...') in page.js: one single-quoted literal, with JavaScript's escapes.
MARKED = re.compile(r"\btr\('((?:[^'\\]|\\.)*)'\)")


def unescape(literal):
    return json.loads('"' + literal.replace('"', '\\"').replace("\\'", "'") + '"')


def marked_texts(page_js):
    with open(page_js, encoding="utf-8") as f:
        return [unescape(m) for m in MARKED.findall(f.read())]


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    po_dir, page_js, output = sys.argv[1:]
    texts = marked_texts(page_js)
    if not texts:
        sys.exit(f"{page_js}: no text marked with tr('...')")
    words = {}
    for code in po.languages(os.path.join(po_dir, "LINGUAS")):
        translated = {}
        for entry in po.messages(po.read(os.path.join(po_dir, code + ".po"))):
            if (entry["msgctxt"] is None and entry["msgid"] in texts and entry["msgstr"]
                    and "fuzzy" not in entry["flags"]):
                translated[entry["msgid"]] = entry["msgstr"]
        words[code] = translated
    text = json.dumps(words, ensure_ascii=False, sort_keys=True, separators=(",", ":"))
    with open(output, "w", encoding="utf-8") as f:
        f.write(text + "\n")


if __name__ == "__main__":
    main()
