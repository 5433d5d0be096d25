#!/usr/bin/python3
"""The rendered window from outside, as assistive tools see it.

Runs inside a private X server and D-Bus session (see window_test.sh):
starts the driver daemon with a tone and the program with a private
VOCARYX_HOME, finds the controls by their accessible names, records, stops,
plays, opens the about box while recording, goes to a place and sets a
marker through the waveform overview, sets the markers with the mouse and
the keyboard, saves the selection through the file chooser and checks
the saved file's length and level with sox. Every wait has a deadline; every
process started here is stopped here.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_support import (WAIT, click, click_detached, find, find_app, run_with_watchdog, seconds, start_program,
                           text_of, wait_for)

VOCARYX, DRIVER, REG = sys.argv[1], sys.argv[2], sys.argv[3]
SCREENSHOT = sys.argv[4] if len(sys.argv) > 4 else ""
TOTAL = 200.0  # seconds the whole test may take


def main():
    home = tempfile.mkdtemp(prefix="vx-window-")
    env, program = start_program(VOCARYX, DRIVER, REG, home)
    frame = wait_for("the main window", lambda: find(find_app(), "Untitled - Vocaryx", [pyatspi.ROLE_FRAME]))
    app = find_app()
    record = wait_for("Record", lambda: find(frame, "Record", [pyatspi.ROLE_PUSH_BUTTON]))
    wait_for("Record enabled", lambda: record.getState().contains(pyatspi.STATE_SENSITIVE))
    names = ["To start", "Left", "Right", "Play", "Pause", "Stop", "Record", "Position", "Format", "Full size",
             "Data size", "Length", "Status line", "Lost messages", "Lost time", "Unsaved data", "Job light",
             "Playing light", "Recording light", "Paused light", "Level meter"]
    missing = [n for n in names if find(frame, n) is None]
    assert not missing, "controls without their names: %s" % missing

    # Record for about two seconds.
    click(record)
    clicked = time.monotonic()
    recording = find(frame, "Recording light")
    wait_for("the recording light", lambda: recording.description == "On")
    # The driver's blocks keep arriving while a modal dialog is open.
    position = find(frame, "Position", [pyatspi.ROLE_LABEL])
    clicker = click_detached(env, "About Vocaryx...", "menu item")
    about = wait_for("the about box",
                     lambda: find(find_app(), "About Vocaryx", [pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME]))
    assert find(about, "Version 2.2") is not None
    assert find(about, "https://vocaryx.example.org/") is not None
    before = seconds(text_of(position))
    time.sleep(1.0)
    wait_for("recording to go on under the about box", lambda: seconds(text_of(position)) >= before + 0.5)
    click(find(about, "OK", [pyatspi.ROLE_PUSH_BUTTON]))
    clicker.wait(timeout=WAIT)
    time.sleep(1.0)
    click(find(frame, "Stop", [pyatspi.ROLE_PUSH_BUTTON]))
    elapsed = time.monotonic() - clicked
    status = find(frame, "Status line")
    wait_for("the end of the conversion", lambda: recording.description == "Off" and text_of(status) == "")
    length = seconds(text_of(find(frame, "Length")))
    # As long as Record was down, within the driver's blocks and the bus's delays.
    assert elapsed - 1.0 <= length <= elapsed + 0.5, "recorded %.1f s in %.1f s" % (length, elapsed)
    assert text_of(find(frame, "Unsaved data")) == "You have unsaved data!"
    assert "*" in frame.name, frame.name

    # Play it to the end (the driver's device takes it as fast as it comes,
    # so the playing light may be on too briefly to see).
    assert seconds(text_of(position)) == 0
    click(find(frame, "Play", [pyatspi.ROLE_PUSH_BUTTON]))
    playing = find(frame, "Playing light")
    wait_for("the end of playing", lambda: seconds(text_of(position)) == length and playing.description == "Off",
             timeout=length + WAIT)

    # The slider moves the position: half way is half the length.
    slider = find(frame, "Position", [pyatspi.ROLE_SLIDER])
    slider.queryValue().currentValue = 100
    wait_for("the position from the slider", lambda: abs(seconds(text_of(position)) - length / 2) <= 0.1)

    # The overview: a click a quarter of the way in goes a quarter of the way.
    overview = find(frame, "Waveform overview")
    assert overview is not None, "no waveform overview"
    ox, oy = overview.queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
    ow, oh = overview.queryComponent().getSize()
    assert ow > 200 and oh > 20, "overview of %dx%d" % (ow, oh)
    subprocess.run(["xdotool", "mousemove", str(ox + ow // 4), str(oy + oh // 2), "click", "1"], check=True,
                   timeout=WAIT)
    wait_for("the position from the overview", lambda: abs(seconds(text_of(position)) - length / 4) <= 0.15)

    # The markers: left at the start, right one second in. The window grows
    # by the markers area.
    height = frame.queryComponent().getSize()[1]
    menu_item = find(app, "Show selection", [pyatspi.ROLE_CHECK_MENU_ITEM])
    click(menu_item)
    set_left = find(frame, "Set left mark", [pyatspi.ROLE_PUSH_BUTTON])
    wait_for("the markers area", lambda: set_left.getState().contains(pyatspi.STATE_SHOWING))
    wait_for("the window to grow", lambda: frame.queryComponent().getSize()[1] > height)
    click(find(frame, "To start", [pyatspi.ROLE_PUSH_BUTTON]))
    wait_for("position 0", lambda: seconds(text_of(find(frame, "Position", [pyatspi.ROLE_LABEL]))) == 0)
    click(set_left)
    for _ in range(10):
        click(find(frame, "Right", [pyatspi.ROLE_PUSH_BUTTON]))
    wait_for("position 1.0", lambda: seconds(text_of(find(frame, "Position", [pyatspi.ROLE_LABEL]))) == 1.0)
    click(find(frame, "Set right mark", [pyatspi.ROLE_PUSH_BUTTON]))
    wait_for("the right marker", lambda: text_of(find(frame, "Right marker time")) == "1.0")
    assert text_of(find(frame, "Left marker time")) == "0.0"

    # A drag with the left button over the overview sets the left marker
    # where it ends; the marker goes back to the start afterwards. The window
    # has grown since the click: the overview's place is asked again.
    ox, oy = overview.queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
    ow, oh = overview.queryComponent().getSize()
    # It ends before the right marker (1.0 s), so the two are not swapped.
    share = min(0.2, 0.6 / length)
    for step in (["mousemove", "--sync", str(ox + int(ow * share / 2)), str(oy + oh // 2)], ["mousedown", "1"],
                 ["mousemove", "--sync", str(ox + int(ow * share * 3 / 4)), str(oy + oh // 2)],
                 ["mousemove", "--sync", str(ox + int(ow * share)), str(oy + oh // 2)], ["mouseup", "1"]):
        subprocess.run(["xdotool"] + step, check=True, timeout=WAIT)
        time.sleep(0.2)
    wait_for("the left marker from the overview",
             lambda: abs(seconds(text_of(find(frame, "Left marker time"))) - length * share) <= 0.15)
    assert text_of(find(frame, "Right marker time")) == "1.0"
    click(find(frame, "To start", [pyatspi.ROLE_PUSH_BUTTON]))
    wait_for("position 0", lambda: seconds(text_of(find(frame, "Position", [pyatspi.ROLE_LABEL]))) == 0)
    click(set_left)
    wait_for("the left marker at the start", lambda: text_of(find(frame, "Left marker time")) == "0.0")
    if SCREENSHOT:
        fx, fy = find(frame, "Format").queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(fx + 20), str(fy + 5)], check=True, timeout=WAIT)
        time.sleep(1.0)  # the overview's tooltip goes
        x, y = frame.queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
        width, height = frame.queryComponent().getSize()
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (width, height, x, y), SCREENSHOT],
                       check=True, timeout=30)

    # The same with the keyboard: to the start, right by five steps of 0.1 s,
    # the right marker there, then one step later (Shift+T) and back (Shift+S).
    # The pointer rests on a plain text (with no window manager the keys go
    # to the window under it, and a tooltip must not take them).
    x, y = find(frame, "Format").queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
    for keys in (["ctrl+a"], ["ctrl+t"] * 5, ["shift+r", "shift+t", "shift+s"]):
        subprocess.run(["xdotool", "mousemove", str(x + 20), str(y + 5), "key", "--delay", "150"] + keys,
                       check=True, timeout=WAIT)
    wait_for("the right marker from the keyboard", lambda: text_of(find(frame, "Right marker time")) == "0.5")
    assert text_of(find(frame, "Left marker time")) == "0.0"

    # Save the selection through the file chooser.
    target = os.path.join(home, "selection.wav")
    clicker = click_detached(env, "Save as...", "push button")
    chooser = wait_for("the file chooser", lambda: find(app, "Save As", [pyatspi.ROLE_FILE_CHOOSER, pyatspi.ROLE_DIALOG]))
    name = wait_for("the name field", lambda: find(chooser, "Name", [pyatspi.ROLE_TEXT]) or
                    pyatspi.findDescendant(chooser, lambda x: x is not None and x.getRole() == pyatspi.ROLE_TEXT))
    name.queryEditableText().setTextContents(target)
    click(wait_for("the Save button", lambda: find(chooser, "Save", [pyatspi.ROLE_PUSH_BUTTON])))
    clicker.wait(timeout=WAIT)
    wait_for("the saved file", lambda: os.path.exists(target) and not text_of(status))
    time.sleep(0.5)
    saved = float(subprocess.run(["soxi", "-D", target], capture_output=True, text=True, check=True).stdout)
    assert abs(saved - 0.5) < 0.05, "saved length %.3f s" % saved
    stat = subprocess.run(["sox", target, "-n", "stat"], capture_output=True, text=True).stderr
    rms = float([line for line in stat.splitlines() if line.startswith("RMS     amplitude")][0].split()[-1])
    assert rms > 0.05, "saved level %.3f" % rms

    # Quit through the menu: the recording itself was never saved, so the
    # program asks, and "No" lets it go.
    clicker = click_detached(env, "Exit", "menu item")
    question = wait_for("the question about unsaved data",
                        lambda: find(find_app(), "No", [pyatspi.ROLE_PUSH_BUTTON]))
    click(question)
    assert program.wait(timeout=WAIT) == 0, "exit status %s" % program.returncode
    clicker.wait(timeout=WAIT)
    print("window test: recorded %.1f s, saved selection %.3f s at RMS %.3f" % (length, saved, rms))


run_with_watchdog(main, TOTAL, "window test")
