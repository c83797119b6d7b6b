#!/usr/bin/env python3
"""Checks the catalogue in po/ against the sources; exits 1 naming each fault.

  - po/quellpad.pot is the template the sources make now (tools/words/update_template.py);
  - every language of po/LINGUAS has a .po file, and every .po file is in LINGUAS;
  - every language has every text of the template, translated and not fuzzy, and no text the
    template does not have;
  - a translation has the same {placeholders} as its English, and a printf format (a text
    flagged c-format) the same conversions (%s, %d, ...), so that the program fills each;
  - msgfmt --check-format accepts the file.

  check_catalogue.py SOURCE_ROOT
"""

import collections
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import po  # noqa: E402
import update_template  # noqa: E402

PLACEHOLDER = re.compile(r"(?<!\{)\{(\w+)\}")
PRINTF = re.compile(r"%(?:\d+\$)?[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXeEfgGcsp%]")


def placeholders(text):
    return collections.Counter(PLACEHOLDER.findall(text))


def conversions(text):
    return collections.Counter(c for c in PRINTF.findall(text) if c != "%%")


def check_template(root, faults):
    committed = os.path.join(root, "po", "quellpad.pot")
    with tempfile.TemporaryDirectory() as work:
        fresh = os.path.join(work, "quellpad.pot")
        saved = sys.argv
        sys.argv = ["update_template.py", root, fresh]
        try:
            update_template.main()
        finally:
            sys.argv = saved
        with open(fresh, encoding="utf-8") as f:
            made = f.read()
    with open(committed, encoding="utf-8") as f:
        kept = f.read()
    if made != kept:
        made_ids = {po.key(e) for e in po.messages(po.read_text(made, "made"))}
        kept_ids = {po.key(e) for e in po.messages(po.read_text(kept, committed))}
        new = sorted(made_ids - kept_ids)
        gone = sorted(kept_ids - made_ids)
        detail = "".join(f"\n  new in the sources: {t!r}" for t in new[:10])
        detail += "".join(f"\n  no longer in the sources: {t!r}" for t in gone[:10])
        faults.append(f"po/quellpad.pot is out of date with the sources; run "
                      f"'make po' (tools/words/update_template.py){detail}")


def check_language(root, code, template, faults):
    path = os.path.join(root, "po", code + ".po")
    try:
        entries = po.messages(po.read(path))
    except po.PoError as error:
        faults.append(str(error))
        return
    by_key = {}
    for entry in entries:
        if po.key(entry) in by_key:
            faults.append(f"{path}:{entry['line']}: {entry['msgid']!r} twice")
        by_key[po.key(entry)] = entry
    for key, english in template.items():
        entry = by_key.get(key)
        shown = english["msgid"]
        if entry is None:
            faults.append(f"{code}: lacks {shown!r}")
            continue
        where = f"{path}:{entry['line']}"
        if not entry["msgstr"]:
            faults.append(f"{where}: {shown!r} is not translated")
            continue
        if "fuzzy" in entry["flags"]:
            faults.append(f"{where}: {shown!r} is marked fuzzy")
        if placeholders(entry["msgstr"]) != placeholders(shown):
            faults.append(f"{where}: the placeholders of {shown!r} are "
                          f"{sorted(placeholders(shown).elements())}, its translation has "
                          f"{sorted(placeholders(entry['msgstr']).elements())}")
        # Only a text xgettext saw as a printf format (its c-format flag) is one: "10 % otherwise"
        # is no conversion.
        if "c-format" in english["flags"] and conversions(entry["msgstr"]) != conversions(shown):
            faults.append(f"{where}: the % conversions of {shown!r} differ in its translation")
    for key, entry in by_key.items():
        if key not in template:
            faults.append(f"{path}:{entry['line']}: {entry['msgid']!r} is not in the template")
    result = subprocess.run(["msgfmt", "--check-format", "--check-header", "-o", os.devnull,
                             path], capture_output=True, text=True)
    if result.returncode != 0:
        faults.append(f"{code}: msgfmt: {result.stderr.strip()}")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.abspath(sys.argv[1])
    faults = []
    check_template(root, faults)
    template = {po.key(e): e for e in
                po.messages(po.read(os.path.join(root, "po", "quellpad.pot")))}
    codes = po.languages(os.path.join(root, "po", "LINGUAS"))
    present = sorted(name[:-3] for name in os.listdir(os.path.join(root, "po"))
                     if name.endswith(".po"))
    for code in present:
        if code not in codes:
            faults.append(f"po/{code}.po is not listed in po/LINGUAS")
    for code in codes:
        if not os.path.exists(os.path.join(root, "po", code + ".po")):
            faults.append(f"po/LINGUAS lists {code}, but po/{code}.po is missing")
            continue
        check_language(root, code, template, faults)
    for fault in faults:
        print(fault)
    print(f"{len(codes)} languages, {len(template)} texts: "
          f"{'OK' if not faults else str(len(faults)) + ' faults'}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
