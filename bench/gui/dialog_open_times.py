#!/usr/bin/python3
"""How long each option dialog takes to appear, from the key that opens it
to its window on the accessibility bus: the median and the worst of ten
openings each, under a private X server (run through dialog_open_times.sh).
The about box gives the share of the key, the menu and the bus.

dialog_open_times.py VOCARYX DRIVER REG
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "gui"))

import pyatspi  # noqa: E402

from atspi_support import click, find, find_app, find_window, start_program, stop_all, wait_for  # noqa: E402

VOCARYX, DRIVER, REG = sys.argv[1], sys.argv[2], sys.argv[3]
RUNS = 10


def keys(frame, *sequence):
    x, y = frame.queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(x + 200), str(y + 150), "key", "--delay", "60"] + list(sequence),
                   check=True, timeout=20)


def appear(caption, poll=0.002):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        window = find_window(caption)
        if window is not None:
            return window
        time.sleep(poll)
    raise AssertionError("no window %s" % caption)


def measure(frame, caption, open_keys, close):
    times = []
    for _ in range(RUNS):
        time.sleep(0.3)
        # The last key opens the dialog: the time counts from it.
        keys(frame, *open_keys[:-1])
        time.sleep(0.2)
        clicked = time.monotonic()
        subprocess.run(["xdotool", "key", open_keys[-1]], check=True, timeout=20)
        window = appear(caption)
        times.append(time.monotonic() - clicked)
        close(window)
        wait_for("the window to close", lambda: find_window(caption) is None)
    return times


def main():
    home = tempfile.mkdtemp(prefix="vx-bench-")
    os.chdir(home)
    env, program = start_program(VOCARYX, DRIVER, REG, home)
    frame = wait_for("the main window", lambda: find(find_app(), "Untitled - Vocaryx", [pyatspi.ROLE_FRAME]))
    time.sleep(1.0)

    def cancel(window):
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=20)

    # The about box, the plainest dialog, is the baseline: the key, the
    # menu and the bus take their share of every figure.
    results = {
        "About Vocaryx": measure(frame, "About Vocaryx", ["alt+h", "a"], cancel),
        "Vocaryx Configuration": measure(frame, "Vocaryx Configuration", ["alt+o", "s"], cancel),
        "Recording source and parameters": measure(frame, "Recording source and parameters", ["alt+o", "r"],
                                                   cancel),
        "Sound devices": measure(frame, "Sound devices", ["alt+o", "y"], cancel),
        "Save As": measure(frame, "Save As", ["alt+f", "a"], cancel),
    }
    for caption, times in results.items():
        print("%-34s median %5.0f ms  worst %5.0f ms  (%d openings, key to window on the bus)" %
              (caption, statistics.median(times) * 1000, max(times) * 1000, len(times)))
    program.terminate()


try:
    main()
finally:
    stop_all()
