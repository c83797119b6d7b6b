#!/usr/bin/python3
"""Every relative link in the README and in docs/ leads to a file or folder that exists.

    check_links.py SOURCE_DIR

Reads SOURCE_DIR/README.md and every .md file under SOURCE_DIR/docs, takes each inline link
and image ([text](target), ![alt](target)) and each reference definition ([name]: target)
outside code, and resolves the targets that name no scheme (http:, mailto:, ...) against the
linking file's folder. An #anchor into a Markdown file must name one of its headings, as
GitHub spells them (lower case, punctuation dropped, spaces as hyphens). Prints one line per
broken link, FILE:LINE: target, and exits 1 if there is any; 2 when there is nothing to check.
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


HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


def anchors_of(text):
    """The anchors GitHub gives the headings of a Markdown text."""
    anchors, seen, fence = set(), {}, None
    for line in text.splitlines():
        stripped = line.lstrip()
        if stripped.startswith("```") or stripped.startswith("~~~"):
            fence = None if fence else stripped[:3]
            continue
        match = None if fence else HEADING.match(line)
        if not match:
            continue
        slug = re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        anchors.add(slug if count == 0 else f"{slug}-{count}")
    return anchors


def problem_with(file, target):
    """Why `target`, linked from `file`, leads nowhere; None when it leads somewhere."""
    path, _, anchor = target.partition("#")
    destination = file.parent / path if path else file
    if not destination.exists():
        return "no such file"
    if anchor and destination.suffix == ".md" and destination.is_file():
        if anchor not in anchors_of(destination.read_text(encoding="utf-8")):
            return f"no heading #{anchor} in {destination.name}"
    return None


def broken_links(source_dir):
    files = [source_dir / "README.md"] + sorted((source_dir / "docs").rglob("*.md"))
    files = [f for f in files if f.is_file()]
    broken = []
    for file in files:
        for number, target in links_of(file.read_text(encoding="utf-8")):
            if SCHEME.match(target):
                continue
            problem = problem_with(file, target)
            if problem:
                broken.append(f"{file.relative_to(source_dir)}:{number}: {target}: {problem}")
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
        print(line, file=sys.stderr)
    print(f"{len(files)} files checked, {len(broken)} broken links")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
