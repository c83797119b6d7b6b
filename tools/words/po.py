"""Reads gettext .po and .pot files: enough of the format for this project's catalogue.

Each entry is a dict: msgctxt (or None), msgid, msgstr, flags (a set, e.g. {"fuzzy"}),
comments (the extracted "#." lines) and line (where the entry starts, for messages).
A file this reader does not understand raises PoError naming the file and the line.
"""

import re

_UNESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r", "a": "\a", "b": "\b",
              "f": "\f", "v": "\v"}


class PoError(Exception):
    pass


def _unquote(text, where):
    text = text.strip()
    if len(text) < 2 or not text.startswith('"') or not text.endswith('"'):
        raise PoError(f"{where}: expected a quoted string, found {text!r}")
    body = text[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            if i + 1 >= len(body) or body[i + 1] not in _UNESCAPES:
                raise PoError(f"{where}: unknown escape in {text!r}")
            out.append(_UNESCAPES[body[i + 1]])
            i += 2
        elif c == '"':
            raise PoError(f"{where}: unescaped quote in {text!r}")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read(path):
    with open(path, encoding="utf-8") as f:
        return read_text(f.read(), path)


def read_text(text, path):
    lines = text.split("\n")
    entries = []
    current = None
    field = None

    def finish():
        nonlocal current
        if current is not None:
            if "msgid" not in current or "msgstr" not in current:
                raise PoError(f"{path}:{current['line']}: an entry without msgid or msgstr")
            entries.append(current)
        current = None

    def start(number):
        nonlocal current
        if current is None:
            current = {"msgctxt": None, "flags": set(), "comments": [], "line": number}

    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        where = f"{path}:{number}"
        if not line:
            finish()
            field = None
            continue
        if line.startswith("#~"):
            continue  # an obsolete entry
        if line.startswith("#"):
            if current is not None and "msgstr" in current:
                finish()
            start(number)
            if line.startswith("#,"):
                current["flags"].update(f.strip() for f in line[2:].split(",") if f.strip())
            elif line.startswith("#."):
                current["comments"].append(line[2:].strip())
            continue
        keyword = re.match(r"(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?)\s+(.*)$", line)
        if keyword:
            name, rest = keyword.groups()
            if name in ("msgctxt", "msgid") and current is not None and "msgstr" in current:
                finish()
            start(number)
            if name == "msgid_plural" or name.startswith("msgstr["):
                raise PoError(f"{where}: plural forms are not used in this catalogue")
            if current.get(name) is not None:
                raise PoError(f"{where}: {name} twice in one entry")
            current[name] = _unquote(rest, where)
            field = name
            continue
        if line.startswith('"'):
            if current is None or field is None:
                raise PoError(f"{where}: a string outside an entry")
            current[field] += _unquote(line, where)
            continue
        raise PoError(f"{where}: cannot read {line!r}")
    finish()
    return entries


def key(entry):
    """The entry's key in the compiled catalogue, as gettext forms it."""
    if entry["msgctxt"] is None:
        return entry["msgid"]
    return entry["msgctxt"] + "\x04" + entry["msgid"]


def messages(entries):
    """The entries that are texts, without the header (the entry whose msgid is empty)."""
    return [e for e in entries if e["msgid"] != ""]


def languages(linguas_path):
    codes = []
    with open(linguas_path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0]
            codes.extend(line.split())
    return codes
