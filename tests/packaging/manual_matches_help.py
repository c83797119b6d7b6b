#!/usr/bin/python3
"""The manual page and --help name the same options and the same exit codes, and the page's
footer carries the project's version, the one --version gives.

  manual_matches_help.py PROGRAM MANUAL_PAGE VERSION

The page is the one the build configured (its version filled in), in man(7) source form; its
footer is the .TH line's fourth field, "PROGRAM VERSION".
The options are those of --help's option lines (lines that begin with spaces and a dash) and
those of the page's tagged paragraphs (.TP, then the option in bold); the exit codes are
the numbers --help gives under "Exit status" and those the page's EXIT STATUS section tags.
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][A-Za-z-]*)")


def help_facts(program):
    text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True,
                          env={"PATH": "/usr/bin:/bin"}).stdout
    options, codes = set(), set()
    in_exit = False
    for line in text.splitlines():
        if re.match(r"^ +-", line):
            # The option and its spelling(s), up to the description after two spaces.
            options.update(OPTION.findall(line.strip().split("  ")[0]))
        if line.startswith("Exit status"):
            in_exit = True
        elif in_exit and line and not line[0].isspace():
            in_exit = False
        if in_exit:
            codes.update(re.findall(r"^ +(\d+) ", line))
    return options, codes


def manual_facts(page):
    lines = open(page, encoding="utf-8").read().splitlines()
    options, codes = set(), set()
    section = ""
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = line[4:].strip().strip('"')
        if i == 0 or lines[i - 1] != ".TP":
            continue
        if section == "EXIT STATUS":
            match = re.match(r"^\.B (\d+)$", line)
            if match:
                codes.add(match.group(1))
        elif section in ("OPTIONS", "COMMANDS") and re.match(r"^\.B[IR]? ", line):
            options.update(OPTION.findall(line.replace("\\-", "-").split('"')[0] + " " +
                                          " ".join(line.replace("\\-", "-").split('"')[2:])))
    return options, codes


def footer_facts(program, page, version):
    """What is wrong with the page's footer, or nothing."""
    name = os.path.basename(program)
    expected = f"{name} {version}"
    title = next((line for line in open(page, encoding="utf-8") if line.startswith(".TH ")), "")
    fields = [f.strip('"') for f in re.findall(r'"[^"]*"|\S+', title)]
    footer = fields[4] if len(fields) > 4 else None
    said = subprocess.run([program, "--version"], capture_output=True, text=True, check=True,
                          env={"PATH": "/usr/bin:/bin"}).stdout.splitlines()
    problems = []
    if footer != expected:
        problems.append(f"the page's footer is {footer!r}, not {expected!r}: {title.strip()!r}")
    if not said or not (said[0] + " ").startswith(expected + " "):
        problems.append(f"--version does not begin with {expected!r}: {said[:1]}")
    return problems


def main():
    program, page, version = sys.argv[1], sys.argv[2], sys.argv[3]
    help_options, help_codes = help_facts(program)
    page_options, page_codes = manual_facts(page)
    failed = False
    for problem in footer_facts(program, page, version):
        print(problem)
        failed = True
    for what, from_help, from_page in (("options", help_options, page_options),
                                       ("exit codes", help_codes, page_codes)):
        if not from_help:
            print(f"--help names no {what}")
            failed = True
        if from_help - from_page:
            print(f"{what} in --help, not in the manual page: {sorted(from_help - from_page)}")
            failed = True
        if from_page - from_help:
            print(f"{what} in the manual page, not in --help: {sorted(from_page - from_help)}")
            failed = True
    print(f"options {sorted(help_options)}; exit codes {sorted(help_codes, key=int)}; "
          f"version {version}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
