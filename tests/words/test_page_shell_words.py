#!/usr/bin/env python3
"""The page's shell words (tools/words/page_shell_words.py): every language of po/LINGUAS has
every text page.js marks with tr('...'), translated as its catalogue has it.

  test_page_shell_words.py OUTPUT.json
"""
import json
import os
import subprocess
import sys

root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(root, "tools", "words"))
import page_shell_words  # noqa: E402
import po  # noqa: E402

output = sys.argv[1]
page_js = os.path.join(root, "src", "web", "page", "page.js")
subprocess.run([sys.executable, os.path.join(root, "tools", "words", "page_shell_words.py"),
                os.path.join(root, "po"), page_js, output], check=True)
with open(output, encoding="utf-8") as f:
    words = json.load(f)
texts = page_shell_words.marked_texts(page_js)
faults = []
if "Quellpad Updater cannot work in this browser" not in texts or len(texts) < 5:
    faults.append(f"page.js: the marked texts are not the shell's: {texts}")
codes = po.languages(os.path.join(root, "po", "LINGUAS"))
if sorted(words) != sorted(codes):
    faults.append(f"languages {sorted(words)}, expected {sorted(codes)}")
for code in codes:
    catalogue = {e["msgid"]: e["msgstr"] for e in po.messages(po.read(os.path.join(root, "po", code + ".po")))
                 if e["msgctxt"] is None}
    for text in texts:
        got = words.get(code, {}).get(text)
        if got != catalogue.get(text) or not got or got == text:
            faults.append(f"{code}: {text!r} is {got!r}, the catalogue has {catalogue.get(text)!r}")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
