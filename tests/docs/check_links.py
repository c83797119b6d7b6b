#!/usr/bin/python3
"""Every relative link in the README and in docs/ leads to a file or folder that exists.

    check_links.py SOURCE_DIR

Reads SOURCE_DIR/README.md and every .md file under SOURCE_DIR/docs, takes each inline link
and image ([text](target), ![alt](target)) and each reference definition ([name]: target)
outside code, and resolves the targets that name no scheme (http:, mailto:, ...) against the
linking file's folder, without their #anchor. Prints one line per broken link, FILE:LINE:
target, and exits 1 if there is any; 2 when there is nothing to check.
"""
import re
import sys
from pathlib import Path

INLINE = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?([^\s>]+)>?")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")
INLINE_CODE = re.compile(r"(`+).*?\1")


def links_of(text):
    """(line number, target) of every link outside fenced and inline code."""
    fence = None
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.lstrip()
        if fence:
            if stripped.startswith(fence):
                fence = None
            continue
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fence = stripped[:3]
            continue
        line = INLINE_CODE.sub("", line)
        for match in INLINE.finditer(line):
            yield number, match.group(1)
        match = REFERENCE.match(line)
        if match:
            yield number, match.group(1)


def broken_links(source_dir):
    files = [source_dir / "README.md"] + sorted((source_dir / "docs").rglob("*.md"))
    files = [f for f in files if f.is_file()]
    broken = []
    for file in files:
        for number, target in links_of(file.read_text(encoding="utf-8")):
            if SCHEME.match(target) or target.startswith("#"):
                continue
            path = target.split("#", 1)[0]
            if not (file.parent / path).exists():
                broken.append(f"{file.relative_to(source_dir)}:{number}: {target}")
    return files, broken


def main():
    if len(sys.argv) != 2:
        print("usage: check_links.py SOURCE_DIR", file=sys.stderr)
        return 2
    source_dir = Path(sys.argv[1])
    files, broken = broken_links(source_dir)
    if not files:
        print(f"{source_dir}: no README.md and no docs/*.md to check", file=sys.stderr)
        return 2
    for line in broken:
        print(f"{line}: no such file", file=sys.stderr)
    print(f"{len(files)} files checked, {len(broken)} broken links")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
