#!/usr/bin/env python3
"""The Windows setup program's own texts in every language of the catalogue.

The setup script (packaging/windows/quellpad-updater.nsi) defines each of its texts once in
English: `LangString NAME ${LANG_ENGLISH} "text"`. These are the texts' msgids in the catalogue.
This tool writes an NSIS include with the same LangString in every language of po/LINGUAS;
makensis's Modern UI brings its own pages' words for those languages.

  setup_words.py SCRIPT.nsi PO_DIR OUTPUT.nsh    the include, at build time
  setup_words.py --template SCRIPT.nsi OUT.pot   the texts as a template, for update_template.py

A translation must keep the English's NSIS variables and escapes ($0, $\\r, $\\n...), since
makensis would read any other $ as one: a translation that does not stops the tool, naming the
language and the text.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import po  # noqa: E402

# The catalogue's language codes as NSIS names its languages (Contrib/Language files).
NSIS_LANGUAGES = {
    "de": "German", "es": "Spanish", "fr": "French", "ja": "Japanese", "ko": "Korean",
    "pl": "Polish", "pt_BR": "PortugueseBR", "ru": "Russian", "tr": "Turkish",
    "zh_CN": "SimpChinese",
}

_ENGLISH = re.compile(r'^LangString\s+(\w+)\s+\$\{LANG_ENGLISH\}\s+"((?:[^"$]|\$.)*)"\s*$')
# What makensis reads after a $: an escape, a register ($0, $R0), a variable, a define or a
# LangString (names are ASCII: "$0에서" is $0 and two letters).
_VARIABLE = re.compile(r"\$(?:\\.|\$|R?[0-9]|[A-Za-z_][A-Za-z0-9_]*|\{\w+\}|\(\w+\))", re.ASCII)


class SetupWordsError(Exception):
    pass


def english_texts(script):
    """The (name, text) of each English LangString of the script, in its order."""
    texts = []
    with open(script, encoding="utf-8") as f:
        for line in f:
            match = _ENGLISH.match(line.strip())
            if match:
                texts.append((match.group(1), match.group(2)))
    if not texts:
        raise SetupWordsError(f"{script}: no LangString in ${{LANG_ENGLISH}}")
    return texts


def nsis_quoted(text):
    return text.replace('"', '$\\"')


def include_text(texts, po_dir):
    lines = ["; Made from po/ by tools/words/setup_words.py at build time; do not edit.", ""]
    for code in po.languages(os.path.join(po_dir, "LINGUAS")):
        if code not in NSIS_LANGUAGES:
            raise SetupWordsError(f"po/LINGUAS: {code} has no NSIS language name in setup_words.py")
        translated = {e["msgid"]: e["msgstr"] for e in po.read(os.path.join(po_dir, f"{code}.po"))
                      if e["msgctxt"] is None and e["msgstr"] and "fuzzy" not in e["flags"]}
        for name, english in texts:
            text = translated.get(english, english)
            if sorted(_VARIABLE.findall(text)) != sorted(_VARIABLE.findall(english)):
                raise SetupWordsError(
                    f"po/{code}.po: the translation of {english!r} does not keep its NSIS "
                    f"variables {sorted(set(_VARIABLE.findall(english)))}: {text!r}")
            lines.append(f'LangString {name} ${{LANG_{NSIS_LANGUAGES[code].upper()}}} '
                         f'"{nsis_quoted(text)}"')
    return "\n".join(lines) + "\n"


def template_text(texts, script_name):
    def quoted(text):
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    parts = ['msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n']
    for _, english in texts:
        parts.append(f"#: {script_name}\nmsgid {quoted(english)}\nmsgstr \"\"\n")
    return "\n".join(parts)


def main():
    args = sys.argv[1:]
    try:
        if len(args) == 3 and args[0] == "--template":
            script = args[1]
            text = template_text(english_texts(script), "packaging/windows/quellpad-updater.nsi")
            output = args[2]
        elif len(args) == 3:
            script, po_dir, output = args
            text = include_text(english_texts(script), po_dir)
        else:
            sys.exit(__doc__)
    except (SetupWordsError, po.PoError, OSError) as error:
        sys.exit(f"setup_words.py: {error}")
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
