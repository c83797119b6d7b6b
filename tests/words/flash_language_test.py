#!/usr/bin/env python3
"""quellpad-flash speaks the environment's language, read from the environment whether or not
that locale is installed, falls back to English, and keeps JSON events English.

  flash_language_test.py QUELLPAD_FLASH QUELLPAD_FLASH_DEMO
"""
import json
import subprocess
import sys

FLASH, DEMO = sys.argv[1], sys.argv[2]
failures = []


def run(program, arguments, environment):
    env = {"PATH": "/usr/bin:/bin"}
    env.update(environment)
    return subprocess.run([program] + arguments, capture_output=True, text=True, env=env,
                          timeout=60)


def expect(what, condition, result):
    if not condition:
        failures.append(f"{what}\n  stdout: {result.stdout!r}\n  stderr: {result.stderr!r}")


# A wrong option: the complaint comes in the chosen language, from each way of choosing it.
GERMAN = "unbekannte Option „--frobnicate“"
ENGLISH = "unknown option '--frobnicate'"
cases = [
    ({"LANG": "de_DE.UTF-8"}, [], GERMAN),
    ({"LC_ALL": "de_AT@euro", "LANG": "fr_FR"}, [], GERMAN),
    ({"LANGUAGE": "nl:de", "LANG": "en_US.UTF-8"}, [], GERMAN),
    ({"LANGUAGE": "de", "LANG": "C.UTF-8"}, [], ENGLISH),  # gettext's rule for C
    ({"LANG": "nl_NL.UTF-8"}, [], ENGLISH),  # no catalogue: English
    ({"LANG": "###"}, [], ENGLISH),
    ({}, [], ENGLISH),
    ({"LANG": "en_US.UTF-8", "QUELLPAD_LANGUAGE": "de"}, [], GERMAN),
    ({"LANG": "de_DE.UTF-8", "QUELLPAD_LANGUAGE": "de"}, ["--language", "en"], ENGLISH),
    ({"LANG": "en_US.UTF-8"}, ["--language=de-CH"], GERMAN),
    ({"LANG": "de_DE.UTF-8"}, ["--language", "not a code"], ENGLISH),
]
for environment, arguments, wanted in cases:
    result = run(FLASH, arguments + ["--frobnicate"], environment)
    expect(f"{environment} {arguments}: exit 2 and {wanted!r}",
           result.returncode == 2 and wanted in result.stderr, result)

# --help in German, its usage lines as they are.
result = run(FLASH, ["--help"], {"LANG": "de_DE.UTF-8"})
expect("German --help", result.returncode == 0 and result.stdout.startswith("Aufruf:\n") and
       "  quellpad-flash [OPTION]... status [--json] [--probe]" in result.stdout and
       "Rückgabewert:" in result.stdout and "Exit status" not in result.stdout, result)

# status over the virtual controller: the lines for a person in German, the JSON English.
result = run(DEMO, ["status"], {"LANG": "de_DE.UTF-8"})
expect("German status lines", "Bootloader" in result.stdout and
       "kann geöffnet werden" in result.stdout and "can be opened" not in result.stdout, result)
result = run(DEMO, ["status", "--json"], {"LANG": "de_DE.UTF-8"})
events = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
expect("JSON events stay English", events and
       any(e.get("event") == "device" and e.get("access") == "granted" for e in events) and
       "Bootloader" not in result.stdout, result)
result = run(DEMO, ["status"], {"LANG": "C"})
expect("English status lines", "can be opened" in result.stdout, result)

for failure in failures:
    print("FAIL:", failure)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
