#!/usr/bin/python3
"""A screen reader follows the update: quellpad-demo driven over AT-SPI, as assistive
technology sees it.

  dbus-run-session -- xvfb-run -a /usr/bin/python3 screen_reader_test.py QUELLPAD_DEMO

The demo's window and its virtual controller's panel are reached only through the
accessibility layer: the panel's buttons and check box are pressed through their actions,
the window's Update button too. Two updates run, one that succeeds and one that the panel's
boot loader makes fail by dropping a reply. At each screen the test reads what a screen reader
would say: the status line's words, the window's role and name, the progress bar's name and
value. Each step waits for the screen before it, and every result screen is left to go back
to the presence screen by itself, so that what is heard does not depend on the test's pace.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi
from gi.repository import GLib

DEFAULT_CAPTION = "Quellpad V3.0 20180309"
VARIANT_CAPTION = "Quellpad V3.0 20180309 30V31"  # the panel's first identification text
DROP_A_REPLY = "drop one reply (the run fails)"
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

        heard = [0]  # how many announcements the steps so far have taken, in order

        def says(words, seconds=20):
            """The status line announces `words` after what the steps before it heard."""
            def announced_next():
                if words not in announced[heard[0]:]:
                    return False
                heard[0] = announced.index(words, heard[0]) + 1
                return True
            return wait_for(announced_next, seconds, f"the status line says '{words}'")

        def start_update():
            """From the plug-in screen: the boot loader started, the Ready screen, Update."""
            press(app, "Hold D-pad Right + L3 and plug in")
            says(RESET_KEY)
            press(app, "Press the reset key")
            says(READY)
            press(frame, "Update")
            says(UPDATING)

        def named_by_the_run():
            """The caption the run chose for this hardware, exactly; the window keeps it until
            it is back on a presence screen, 9 s after the run."""
            wait_for(lambda: frame.name == VARIANT_CAPTION, 9,
                     f"the frame is named by the run's caption, '{VARIANT_CAPTION}'")

        def back_on_a_presence_screen():
            """The result screen goes back to the presence screen by itself (the controller
            is back in normal use), with the default caption; then the controller is
            unplugged."""
            says(RESET_KEY, 20)
            check(frame.name == DEFAULT_CAPTION,
                  f"the frame is named '{DEFAULT_CAPTION}' again ('{frame.name}')")
            press(app, "Unplug the controller")
            says(PLUG_IN, 30)

        # The first screen may come before the listener sees the application: its words are
        # read from the status line.
        wait_for(lambda: status.name == PLUG_IN, 20, f"the status line says '{PLUG_IN}'")
        heard[0] = len(announced)
        progress = find(frame, lambda n: role(n) == "progress bar")
        check(progress is not None and progress.name == "Update progress",
              "the progress bar is named 'Update progress'")
        # A run that succeeds: the bar's value as it reports it, read while the run goes on.
        start_update()
        seen = wait_for(lambda: progress.queryValue().currentValue > 0, 20,
                        "the progress bar reports a value above 0 during the run")
        if seen:
            value = progress.queryValue()
            check(value.maximumValue > value.currentValue > 0,
                  f"the value {value.currentValue} lies within 0..{value.maximumValue}")
        named_by_the_run()
        says(SUCCESS, 40)
        back_on_a_presence_screen()

        # A run that fails: the boot loader drops a reply in the middle of the stream, the run
        # gives up when the reply's time is out, and the result follows 5 s later.
        drop = find(app, lambda n: role(n) == "check box" and n.name == DROP_A_REPLY)
        check(drop is not None, f"the check box '{DROP_A_REPLY}' is there")
        if drop is None:
            return 1
        drop.queryAction().doAction(0)
        wait_for(lambda: drop.getState().contains(pyatspi.STATE_CHECKED), 10,
                 f"'{DROP_A_REPLY}' is checked")
        start_update()
        named_by_the_run()
        says(FAILURE, 60)
        back_on_a_presence_screen()  # the chip was told to start what it has, and came back

        # Each change of screen was announced, as an event a screen reader speaks, in order
        # and with nothing in between. Every step above waited for the screen before it, and
        # no timer is left running: the order does not depend on how fast this test is.
        expected = [RESET_KEY, READY, UPDATING, SUCCESS, RESET_KEY, PLUG_IN,
                    RESET_KEY, READY, UPDATING, FAILURE, RESET_KEY, PLUG_IN]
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
