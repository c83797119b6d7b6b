#!/usr/bin/python3
"""A screen reader follows the update: quellpad-demo driven over AT-SPI, as assistive
technology sees it.

  dbus-run-session -- xvfb-run -a /usr/bin/python3 screen_reader_test.py QUELLPAD_DEMO

The demo's window and its virtual controller's panel are reached only through the
accessibility layer: the panel's buttons are pressed through their actions, the window's
Update button too. At each screen the test reads what a screen reader would say: the status
line's words, the window's role and name, the progress bar's name and value.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

DEFAULT_CAPTION = "Quellpad V3.0 20180309"
PLUG_IN = "Plug in the controller: hold D-pad Right and L3 while you connect it with its USB cable."
RESET_KEY = "Controller connected. Keep holding D-pad Right and L3 and press the reset key."
READY = "Ready to update firmware"
UPDATING = "Updating... Do not remove the controller !"
SUCCESS = "Update succeeded: the controller is back with its new firmware."
FAILURE = "Update failed."

failures = []
announced = []  # the status line's words, in the order its name-change events came


def on_name_change(event):
    try:
        if event.source.description == "Screen announcement":
            announced.append(event.source.name)
    except Exception:
        pass


def pump(seconds):
    """Lets the AT-SPI events in for `seconds`."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.pending():
            context.iteration(False)
        time.sleep(0.02)


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.childCount):
        try:
            yield from walk(node.getChildAtIndex(i), depth + 1)
        except Exception:  # an object that went away while walking
            continue


def wait_for(find, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:
            found = None
        if found:
            print("ok   " + what, flush=True)
            return found
        pump(0.1)
    check(False, what + f" (within {seconds} s)")
    return None


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def find(app, predicate):
    for node in walk(app):
        try:
            if predicate(node):
                return node
        except Exception:
            continue
    return None


def role(node):
    return node.getRoleName()


def press(app, name):
    button = find(app, lambda n: role(n) == "push button" and n.name == name)
    check(button is not None, f"the button '{name}' is there")
    if button is not None:
        action = button.queryAction()
        action.doAction(0)


def main():
    demo = sys.argv[1]
    runtime = tempfile.mkdtemp(prefix="screen-reader-")
    os.chmod(runtime, 0o700)
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="1",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", XDG_RUNTIME_DIR=runtime)
    pyatspi.Registry.registerEventListener(on_name_change,
                                           "object:property-change:accessible-name")
    child = subprocess.Popen([demo], env=environment)
    try:
        app = wait_for(lambda: application("quellpad-demo"), 30, "the demo is on the AT-SPI bus")
        if app is None:
            return 1
        frame = wait_for(lambda: find(app, lambda n: role(n) == "frame" and
                                      n.name == DEFAULT_CAPTION), 20,
                         "the window is a frame named by its caption")
        status = wait_for(lambda: find(app, lambda n: n.description == "Screen announcement"),
                          20, "the status line is seen by the accessibility layer")
        if frame is None or status is None:
            return 1

        def says(words, seconds=20):
            return wait_for(lambda: status.name == words, seconds, f"the status line says '{words}'")

        says(PLUG_IN)
        press(app, "Hold D-pad Right + L3 and plug in")
        says(RESET_KEY)
        press(app, "Press the reset key")
        says(READY)
        progress = find(frame, lambda n: role(n) == "progress bar")
        check(progress is not None and progress.name == "Update progress",
              "the progress bar is named 'Update progress'")
        press(frame, "Update")
        says(UPDATING)
        # The value as the bar reports it, read while the run goes on.
        seen = wait_for(lambda: progress.queryValue().currentValue > 0, 20,
                        "the progress bar reports a value above 0 during the run")
        if seen:
            value = progress.queryValue()
            check(value.maximumValue > value.currentValue > 0,
                  f"the value {value.currentValue} lies within 0..{value.maximumValue}")
        says(SUCCESS, 40)
        # The frame is named by the caption the run chose for this hardware.
        check(frame.name != "" and frame.name.startswith("Quellpad"),
              f"the frame is named by the caption ('{frame.name}')")
        # The success screen goes back to the presence screen by itself: unplug, and the
        # status line follows.
        press(app, "Unplug the controller")
        says(PLUG_IN, 30)
        pump(0.5)
        # Each change of screen was announced, as an event a screen reader speaks, in order
        # (the first screen may come before the listener sees the application).
        expected = [RESET_KEY, READY, UPDATING, SUCCESS, PLUG_IN]
        check(announced[-len(expected):] == expected,
              f"each screen change was announced in order: {announced}")
    finally:
        child.terminate()
        try:
            child.wait(10)
        except subprocess.TimeoutExpired:
            child.kill()
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
