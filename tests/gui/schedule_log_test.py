#!/usr/bin/python3
"""The schedule and log windows from outside, as assistive tools see them.

Runs inside a private X server and D-Bus session (see window_test.sh):
adds a job through "Record/Play Schedule" and its "Schedule item" editor
and finds it in the store as the launcher lists it; Cancel after an edit
leaves the store as it was, while a recording goes on under the window
without loss; the open "View Log" window shows the entries
of a timed recording that another process runs meanwhile. A click that
opens a modal dialog runs in a short-lived process, as it returns only
when the dialog closes. Every wait has a deadline; every process started
here is stopped here.
"""
import datetime
import os
import subprocess
import sys
import tempfile

import pyatspi

from atspi_support import (click, click_detached, find, find_app, run_with_watchdog, seconds, start, start_program,
                           text_of, wait_for)

VOCARYX, DRIVER, REG, LAUNCHER = sys.argv[1:5]
WAIT = 15.0  # seconds any one step may take
TOTAL = 100.0  # seconds the whole test may take
SCHED_KEY = "HKCU\\Software\\Zarvelle\\Vocaryx\\Sched_"
DIALOG_ROLES = [pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME]
TABLE_ROLES = [pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE]


def dialog(title):
    return wait_for("the window \"%s\"" % title, lambda: find(find_app(), title, DIALOG_ROLES))


def set_text(root, name, text):
    field = find(root, name, [pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY])
    assert field is not None, "no field %s" % name
    field.queryEditableText().setTextContents(text)


def cell_text(cell):
    # A cell with an icon holds the icon and the text as two cells.
    return cell.name or "".join(child.name for child in cell)


def rows(table_acc):
    """The list's rows as lists of cell texts."""
    table = table_acc.queryTable()
    return [[cell_text(table.getAccessibleAt(r, c)) for c in range(table.nColumns)] for r in range(table.nRows)]


def columns(table_acc):
    table = table_acc.queryTable()
    return [table.getColumnHeader(c).name for c in range(table.nColumns)]


def store(env):
    return subprocess.run([REG, "query", SCHED_KEY], env=env, capture_output=True, text=True, timeout=WAIT).stdout


def open_schedule(env):
    clicker = click_detached(env, "Schedule...", "menu item")
    window = dialog("Record/Play Schedule")
    return clicker, window, wait_for("the schedule list", lambda: find(window, "Schedule", TABLE_ROLES))


def add_job(env, window, when, file_name):
    """New, then the editor: a once-job recording at `when` for five seconds."""
    clicker = click_detached(env, "New", "push button", "Record/Play Schedule")
    item = dialog("Schedule item")
    missing = [n for n in ("Year", "Month", "Day", "Hour", "Minute", "Second", "Weekday", "Stop hour", "File",
                           "Browse", "Edit", "Now", "Status") if find(item, n) is None]
    assert not missing, "editor controls without their names: %s" % missing
    click(find(item, "Record", [pyatspi.ROLE_RADIO_BUTTON]))
    stop = when + datetime.timedelta(seconds=5)
    for name, value in (("Year", when.year), ("Month", when.month), ("Day", when.day), ("Hour", when.hour),
                        ("Minute", when.minute), ("Second", when.second), ("Stop hour", stop.hour),
                        ("Stop minute", stop.minute), ("Stop second", stop.second)):
        set_text(item, name, "%02d" % value)
    click(find(item, "This name:", [pyatspi.ROLE_RADIO_BUTTON]))
    set_text(item, "File", file_name)
    click(find(item, "OK", [pyatspi.ROLE_PUSH_BUTTON]))
    clicker.wait(timeout=WAIT)


def main():
    home = tempfile.mkdtemp(prefix="vx-schedule-log-")
    env, program = start_program(VOCARYX, DRIVER, REG, home)
    frame = wait_for("the main window", lambda: find(find_app(), "Untitled - Vocaryx", [pyatspi.ROLE_FRAME]))

    # A job added through the schedule and its editor is stored on OK.
    when = (datetime.datetime.now() + datetime.timedelta(days=1)).replace(hour=12, minute=30, second=15,
                                                                           microsecond=0)
    target = os.path.join(home, "scheduled.wav")
    clicker, window, table = open_schedule(env)
    assert columns(table) == ["Job", "Status", "Date", "Start time", "Stop time", "Parameters", "File"], \
        columns(table)
    assert rows(table) == []
    add_job(env, window, when, target)
    shown = wait_for("the new row", lambda: rows(table))
    assert shown[0][0] == "Record" and shown[0][2] == when.strftime("%Y.%m.%d"), shown
    assert shown[0][3] == "12:30:15" and shown[0][4] == "12:30:20" and shown[0][6] == target, shown
    click(find(window, "OK", [pyatspi.ROLE_PUSH_BUTTON]))
    clicker.wait(timeout=WAIT)
    listed = subprocess.run([LAUNCHER, "--list", "--days", "3"], env=env, capture_output=True, text=True,
                            check=True, timeout=WAIT).stdout
    expected = "%s  1  Record  %s" % (when.strftime("%Y-%m-%d %H:%M:%S"), target)
    assert expected in listed, "launcher lists %r" % listed

    # Cancel after an edit asks, and the store stays as it was; a recording
    # goes on under the window.
    record = wait_for("Record enabled", lambda: find(frame, "Record", [pyatspi.ROLE_PUSH_BUTTON]))
    click(record)
    recording = find(frame, "Recording light")
    wait_for("the recording light", lambda: recording.description == "On")
    position = find(frame, "Position", [pyatspi.ROLE_LABEL])
    before = store(env)
    clicker, window, table = open_schedule(env)
    wait_for("the stored row", lambda: len(rows(table)) == 1)
    recorded = seconds(text_of(position))
    wait_for("the recording to go on under the schedule", lambda: seconds(text_of(position)) >= recorded + 0.5)
    add_job(env, window, when + datetime.timedelta(hours=1), os.path.join(home, "other.wav"))
    wait_for("the second row", lambda: len(rows(table)) == 2)
    canceller = click_detached(env, "Cancel", "push button", "Record/Play Schedule")
    click(wait_for("the discard question", lambda: find(find_app(), "Yes", [pyatspi.ROLE_PUSH_BUTTON])))
    canceller.wait(timeout=WAIT)
    clicker.wait(timeout=WAIT)
    assert store(env) == before, "the store changed on Cancel:\n%s\n%s" % (before, store(env))
    click(find(frame, "Stop", [pyatspi.ROLE_PUSH_BUTTON]))
    status = find(frame, "Status line")
    wait_for("the end of the recording", lambda: recording.description == "Off" and text_of(status) == "")
    lost = text_of(find(frame, "Lost time"))
    assert lost in ("", "0") or seconds(lost) == 0, "lost time %s" % lost

    # The open log shows a timed recording's entries while another process runs it.
    clicker = click_detached(env, "View Log...", "menu item")
    window = dialog("View Log")
    for name in ("Entry text", "Days", "Auto delete after", "Clear all", "Close"):
        assert find(window, name) is not None, "log control without its name: %s" % name
    table = wait_for("the log list", lambda: find(window, "Log entries", TABLE_ROLES))
    count = len(rows(table))
    job = start([VOCARYX, os.path.join(home, "take.wav"), "/Record", "/T:1"], dict(env, VOCARYX_HEADLESS="1"))
    assert job.wait(timeout=WAIT) == 0, "the job's exit status %s" % job.returncode
    lines = wait_for("the job's entries in the open log",
                     lambda: [r[0] for r in rows(table)[count:]] if len(rows(table)) >= count + 2 else None)
    assert lines[0].startswith("P ") and lines[0].endswith("Job started"), lines
    assert lines[-1].endswith("Job complete"), lines
    # A multi-line text's name is on its scrolled pane.
    pane = find(window, "Entry text")
    entry = pyatspi.findDescendant(pane, lambda x: x is not None and x.getRole() == pyatspi.ROLE_TEXT)
    entry = entry.queryText().getText(0, -1)
    assert entry and any(r[0].endswith("  " + entry) for r in rows(table)), "the entry text %r" % entry
    click(find(window, "Close", [pyatspi.ROLE_PUSH_BUTTON]))
    clicker.wait(timeout=WAIT)

    program.terminate()
    program.wait(timeout=WAIT)
    print("dialogs test: job stored and listed, cancel kept the store, log showed %d new entries" % len(lines))


run_with_watchdog(main, TOTAL, "dialogs test")
