#!/usr/bin/env python3
"""Compiles the languages of po/LINGUAS into one C++ source: the catalogue every program carries.

A text without a translation (an empty msgstr) or whose translation is marked fuzzy is left out:
the program shows the English. A language in LINGUAS without its .po file stops the build.

  compile_catalogue.py PO_DIR OUTPUT.cpp
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import po  # noqa: E402


def literal(text):
    """A C++ string literal of `text` in UTF-8; octal escapes, which never run into what follows."""
    out = ['"']
    for byte in text.encode("utf-8"):
        c = chr(byte)
        if c in '"\\?' or byte < 0x20 or byte >= 0x7F:
            out.append(f"\\{byte:03o}")
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    po_dir, output = sys.argv[1], sys.argv[2]
    codes = po.languages(os.path.join(po_dir, "LINGUAS"))
    lines = ["// Made by tools/words/compile_catalogue.py from po/*.po: do not edit.",
             '#include "words/catalogue.h"', "", "namespace words::catalogue {", "namespace {", ""]
    tables = []
    for code in codes:
        path = os.path.join(po_dir, code + ".po")
        try:
            entries = po.messages(po.read(path))
        except (OSError, po.PoError) as error:
            sys.exit(f"compile_catalogue: {code}: {error}")
        pairs = {}
        for entry in entries:
            if entry["msgstr"] and "fuzzy" not in entry["flags"]:
                pairs[po.key(entry)] = entry["msgstr"]
        name = "k" + code.replace("_", "")
        ordered = sorted(pairs.items(), key=lambda item: item[0].encode("utf-8"))
        lines.append(f"const Entry {name}[] = {{")
        for english, translated in ordered:
            lines.append(f"    {{{literal(english)},\n     {literal(translated)}}},")
        if not ordered:
            lines.append("    {nullptr, nullptr},")
        lines.append("};")
        lines.append("")
        tables.append((code, name, len(ordered)))
    lines.append("}  // namespace")
    lines.append("")
    if tables:
        lines.append("const Language kLanguages[] = {")
        for code, name, count in tables:
            lines.append(f"    {{{literal(code)}, {name}, {count}}},")
        lines.append("};")
        lines.append(f"const std::size_t kLanguageCount = {len(tables)};")
    else:
        lines.append("const Language kLanguages[] = {{nullptr, nullptr, 0}};")
        lines.append("const std::size_t kLanguageCount = 0;")
    lines.append("")
    lines.append("}  // namespace words::catalogue")
    text = "\n".join(lines) + "\n"
    # Written only when it changes, so that a build after an unrelated change compiles nothing.
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
