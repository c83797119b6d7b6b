#!/usr/bin/env python3
"""Makes po/quellpad.pot, the catalogue's template, from the sources.

The texts come from two places:
  - the sources named in po/POTFILES, by their marks: tr("..."), trIn("context", "..."),
    WORDS_MARK("...") and WORDS_MARK_IN("context", "...") (xgettext reads them);
    the pictures' words among them: each place a screen shows is one sentence, marked
    WORDS_PLACE("picture:<file>", "...") in src/pictures/picture_words.cpp, so that a
    translator knows which room it has;
  - the desktop entry's GenericName and Comment, and the AppStream summary
    (packaging/*.in, which msgfmt turns into the installed files);
  - the Windows setup program's own texts (tools/words/setup_words.py reads them).

The output is the same for the same sources: no creation date is written.

  update_template.py SOURCE_ROOT OUTPUT.pot
"""

import os
import subprocess
import sys
import tempfile

# gettext's rules for AppStream files, which xgettext also finds by itself for *.metainfo.xml.
METAINFO_ITS = "/usr/share/gettext/its/metainfo.its"
HEADER = ["--package-name=quellpad-updater", "--copyright-holder=The Quellpad Updater's authors"]

def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, output = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    with open(os.path.join(root, "po", "POTFILES"), encoding="utf-8") as f:
        sources = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    with tempfile.TemporaryDirectory() as work:
        made = os.path.join(work, "quellpad.pot")
        subprocess.run(
            ["xgettext", "--from-code=UTF-8", "--keyword", "--keyword=tr",
             "--keyword=trIn:1c,2", "--keyword=WORDS_MARK", "--keyword=WORDS_MARK_IN:1c,2",
             "--keyword=WORDS_PLACE:1c,2",
             "--add-comments=TRANSLATORS:", *HEADER, "--add-location=file",
             "-o", made] + sources,
            cwd=root, check=True)
        # The desktop entry's generic name and comment, and the AppStream summary (the
        # template marks what stays English), joined to the same template.
        subprocess.run(
            ["xgettext", "--join-existing", *HEADER, "--language=Desktop", "--keyword",
             "--keyword=GenericName", "--keyword=Comment", "--add-location=file", "-o", made,
             "packaging/com.quellpad.Updater.desktop.in"],
            cwd=root, check=True)
        subprocess.run(
            ["xgettext", "--join-existing", *HEADER, "--its=" + METAINFO_ITS, "--add-location=file",
             "-o", made, "packaging/com.quellpad.Updater.metainfo.xml.in"],
            cwd=root, check=True)
        # The setup program's own texts (its English LangStrings).
        setup = os.path.join(work, "setup.pot")
        subprocess.run(
            [sys.executable, os.path.join(root, "tools", "words", "setup_words.py"), "--template",
             "packaging/windows/quellpad-updater.nsi", setup],
            cwd=root, check=True)
        subprocess.run(
            ["xgettext", "--join-existing", *HEADER, "--add-location=file", "-o", made, setup],
            cwd=root, check=True)
        with open(made, encoding="utf-8") as f:
            text = f.read()
    # Reproducible: no date.
    lines = [line for line in text.split("\n") if not line.startswith('"POT-Creation-Date:')]
    text = "\n".join(lines)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
