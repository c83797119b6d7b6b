#!/usr/bin/env python3
"""Makes po/quellpad.pot, the catalogue's template, from the sources.

The texts come from two places:
  - the sources named in po/POTFILES, by their marks: tr("..."), trIn("context", "..."),
    WORDS_MARK("...") and WORDS_MARK_IN("context", "...") (xgettext reads them);
  - the pictures' words: the data-text of each drawn line in src/pictures/svg/*.svg. One place
    in a picture (the lines of one paragraph) is one sentence, its lines joined with a space,
    in the context "picture:<file>" so that a translator knows which room it has. Only the
    pictures a screen shows are read (SHOWN_PICTURES); drawn numbers ("1", "2") are no text.

The output is the same for the same sources: no creation date is written.

  update_template.py SOURCE_ROOT OUTPUT.pot
"""

import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

# The pictures whose words a screen shows; banner-plug-in-and-switch, banner-plug-in,
# banner-switch, banner-success and banner-failed are drawn but no screen shows them.
SHOWN_PICTURES = ["background.svg", "instructions-hold.svg", "instructions.svg",
                  "banner-ready.svg", "banner-updating.svg"]

# What makes two drawn lines one paragraph: the same parent, the same left (or centre) and the
# same face.
_PLACE_ATTRIBUTES = ("data-x", "font-family", "font-size", "font-weight", "text-anchor")


def picture_sentences(svg_path):
    """The sentences of one picture, in document order: [(sentence, line number)]."""
    tree = ElementTree.parse(svg_path)
    sentences = []
    for parent in tree.iter():
        place = None
        lines = []
        for child in list(parent):
            text = child.get("data-text")
            if text is None:
                if lines:
                    sentences.append(" ".join(lines))
                lines, place = [], None
                continue
            this_place = tuple(child.get(name) for name in _PLACE_ATTRIBUTES)
            if lines and this_place != place:
                sentences.append(" ".join(lines))
                lines = []
            place = this_place
            lines.append(text)
        if lines:
            sentences.append(" ".join(lines))
    return [s for s in sentences if any(c.isalpha() for c in s)]


def po_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_picture_entries(root, path):
    with open(path, "w", encoding="utf-8") as out:
        out.write('msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n')
        for name in SHOWN_PICTURES:
            relative = f"src/pictures/svg/{name}"
            for sentence in picture_sentences(os.path.join(root, relative)):
                out.write(f"#. The words drawn in the picture {name}: keep them as short as the\n"
                          f"#. English, they are drawn in its place.\n"
                          f"#: {relative}\n"
                          f"msgctxt {po_string('picture:' + name)}\n"
                          f"msgid {po_string(sentence)}\nmsgstr \"\"\n\n")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, output = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(root, "po", "POTFILES"), encoding="utf-8") as f:
        sources = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    with tempfile.TemporaryDirectory() as work:
        pictures = os.path.join(work, "pictures.pot")
        write_picture_entries(root, pictures)
        made = os.path.join(work, "quellpad.pot")
        subprocess.run(
            ["xgettext", "--from-code=UTF-8", "--keyword", "--keyword=tr",
             "--keyword=trIn:1c,2", "--keyword=WORDS_MARK", "--keyword=WORDS_MARK_IN:1c,2",
             "--add-comments=TRANSLATORS:", "--package-name=quellpad-updater",
             "--add-location=file",
             "--copyright-holder=The Quellpad Updater's authors",
             "-o", made, pictures] + sources,
            cwd=root, check=True)
        with open(made, encoding="utf-8") as f:
            text = f.read()
    # Reproducible: no date, and the pictures' entries named by their SVG, not the scratch file.
    lines = [line for line in text.split("\n") if not line.startswith('"POT-Creation-Date:')]
    lines = [line for line in lines if not (line.startswith("#: /") and "pictures.pot" in line)]
    text = "\n".join(lines)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
