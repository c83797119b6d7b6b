#!/usr/bin/python3
"""The manual page of quellpad-flash names every JSON event, member and error code the program
writes, and no event or code it does not.

  manual_names_output.py MANUAL_PAGE SOURCE_FOLDER

The page is the one the build configured, in man(7) source form. SOURCE_FOLDER is src/flash:
its code table (error_codes.h and error_codes.cpp, each code the first string of an
ErrorWords) and its output calls (the name given to event(), the names of the members in the
objects it builds). On the page, the events are the tags of the JSON EVENTS section (.TP,
then the names in bold), the members are the words in bold in that section, and the codes
are the tags of the ERROR CODES section.
"""
import pathlib
import re
import sys

ARGUMENT = re.compile(r'"[^"]*"|\S+')


def bold_words(line):
    """The words a font macro line (.B, .BR, .RB, .BI, .IB) sets in bold."""
    match = re.match(r"^\.(B|BR|RB|BI|IB) (.*)$", line)
    if not match:
        return []
    macro, rest = match.groups()
    arguments = [a.strip('"') for a in ARGUMENT.findall(rest.replace("\\-", "-"))]
    if macro == "B":
        chosen = arguments
    else:
        first_bold = macro.startswith("B")
        chosen = [a for i, a in enumerate(arguments) if (i % 2 == 0) == first_bold]
    return [word for a in chosen for word in re.findall(r"[A-Za-z][\w-]*", a)]


def manual_facts(page):
    lines = page.read_text(encoding="utf-8").splitlines()
    events, members, codes = set(), set(), set()
    section = ""
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[4:].strip().strip('"')
            continue
        tagged = i > 0 and lines[i - 1] == ".TP"
        if section == "JSON EVENTS":
            members.update(bold_words(line))
            if tagged:
                events.update(bold_words(line))
        elif section == "ERROR CODES" and tagged:
            codes.update(bold_words(line))
    return events, members, codes


def source_facts(folder):
    codes, events, members = set(), set(), set()
    for name in ("error_codes.h", "error_codes.cpp"):
        text = (folder / name).read_text(encoding="utf-8")
        codes.update(re.findall(r'(?:ErrorWords\s+\w+\s*|return\s*)\{\s*"([^"]+)"', text))
    for path in sorted(folder.glob("*.cpp")):
        text = path.read_text(encoding="utf-8")
        events.update(re.findall(r'\bevent\(\s*"(\w+)"', text))
        members.update(re.findall(r'\{\s*"(\w+)"\s*,', text))  # {"name", value}
        members.update(re.findall(r'\binsert\(\s*"(\w+)"', text))
    return events, members, codes


def main():
    page, folder = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    page_events, page_members, page_codes = manual_facts(page)
    source_events, source_members, source_codes = source_facts(folder)
    failed = False
    for what, written, named, both_ways in (
            ("events", source_events, page_events, True),
            ("error codes", source_codes, page_codes, True),
            ("event members", source_members, page_members, False)):
        if not written:
            print(f"no {what} found in {folder}")
            failed = True
        if written - named:
            print(f"{what} the program writes, not in the manual page: {sorted(written - named)}")
            failed = True
        if both_ways and named - written:
            print(f"{what} in the manual page that the program never writes: "
                  f"{sorted(named - written)}")
            failed = True
    print(f"events {sorted(source_events)}\nerror codes {sorted(source_codes)}\n"
          f"members {sorted(source_members)}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
