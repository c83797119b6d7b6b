#!/usr/bin/python3
"""The names of an application's push buttons as the accessibility layer (AT-SPI) tells them
to a screen reader, one a line, once it shows one.

  button_names.py APPLICATION SECONDS

Run on the session bus the application was started on. Exit status 1 when no push button of
APPLICATION is on the bus within SECONDS.
"""
import sys
import time

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.childCount):
        try:
            yield from walk(node.getChildAtIndex(i), depth + 1)
        except Exception:  # an object that went away while walking
            continue


def button_names(application):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == application:
            return [node.name for node in walk(app) if node.getRoleName() == "push button"]
    return []


def main():
    application, seconds = sys.argv[1], float(sys.argv[2])
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            names = button_names(application)
        except Exception:  # the application is still registering
            names = []
        if names:
            print("\n".join(names))
            return 0
        time.sleep(0.1)
    print(f"no push button of {application} on the accessibility bus within {seconds} s",
          file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
