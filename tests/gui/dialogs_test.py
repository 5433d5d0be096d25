#!/usr/bin/python3
"""The option dialogs from outside, as a user's assistive tools see them.

Runs inside a private X server and D-Bus session (see dialogs_test.sh):
opens the settings sheet while recording (the recording goes on under it),
changes a box and cancels (the registry keeps its value), changes it again
and confirms (the registry has the new value); checks that OK of the
recording-source dialog follows its rules, including the accelerated mode's;
saves the recording through Save As with "Change..." to 22,050 Hz 8-bit
mono and checks the file's format and length with sox. Prints how long each
dialog took to appear. Every wait has a deadline; every process started
here is stopped here.
"""
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_support import (WAIT, click, click_detached, find, find_app, find_window, is_checked, is_enabled,
                           run_with_watchdog, seconds, start_program, text_of, wait_for)

VOCARYX, DRIVER, REG = sys.argv[1], sys.argv[2], sys.argv[3]
TOTAL = 120.0  # seconds the whole test may take
PRODUCT_KEY = "HKCU\\Software\\Zarvelle\\Vocaryx"
opened = {}  # dialog caption -> seconds from the click to its window


def reg_value(env, name):
    """The stored value's text, or None when there is none."""
    result = subprocess.run([REG, "query", PRODUCT_KEY, "/v", name], env=env, capture_output=True, text=True,
                            timeout=WAIT)
    if result.returncode != 0:
        return None
    for line in result.stdout.splitlines():
        fields = line.split()
        if fields and fields[0] == name:
            return fields[-1] if len(fields) >= 3 else ""
    return None


def as_number(text):
    return int(text, 0) if text not in (None, "") else 0


def open_dialog(env, item, caption, role="menu item"):
    """Opens a dialog by its menu item (or button) from a short-lived process;
    the clicking process and the dialog's window."""
    clicked = time.monotonic()
    clicker = click_detached(env, item, role)
    window = wait_for("the window \"%s\"" % caption, lambda: find_window(caption))
    opened.setdefault(caption, time.monotonic() - clicked)
    return clicker, window


def close_with(clicker, window, button):
    click(find(window, button, [pyatspi.ROLE_PUSH_BUTTON]))
    clicker.wait(timeout=WAIT)


def settings_sheet(env, frame):
    position = find(frame, "Position", [pyatspi.ROLE_LABEL])
    before_priority = reg_value(env, "HighPriority")

    # Cancel keeps what was stored, while the recording goes on underneath.
    clicker, sheet = open_dialog(env, "Settings...", "Vocaryx Configuration")
    for page in ("System", "Open/save", "Debug"):
        assert find(sheet, page, [pyatspi.ROLE_PAGE_TAB]) is not None, "page %s" % page
    apply_button = find(sheet, "Apply", [pyatspi.ROLE_PUSH_BUTTON])
    assert not is_enabled(apply_button)
    playback = find(sheet, "Playback:", [pyatspi.ROLE_COMBO_BOX])
    assert find(playback, "(Auto select)") is not None
    started_at = seconds(text_of(position))
    wait_for("the recording to go on under the sheet", lambda: seconds(text_of(position)) >= started_at + 0.5)
    priority = find(sheet, "High priority", [pyatspi.ROLE_CHECK_BOX])
    was_ticked = is_checked(priority)
    click(priority)
    wait_for("Apply after a change", lambda: is_enabled(apply_button))
    close_with(clicker, sheet, "Cancel")
    assert reg_value(env, "HighPriority") == before_priority, "Cancel stored %r" % reg_value(env, "HighPriority")

    # OK stores the change.
    clicker, sheet = open_dialog(env, "Settings...", "Vocaryx Configuration")
    priority = find(sheet, "High priority", [pyatspi.ROLE_CHECK_BOX])
    assert is_checked(priority) == was_ticked, "the sheet kept the cancelled change"
    click(priority)
    close_with(clicker, sheet, "OK")
    expected = 0 if was_ticked else 1
    assert as_number(reg_value(env, "HighPriority")) == expected, "OK stored %r" % reg_value(env, "HighPriority")


def recording_source(env):
    stored = reg_value(env, "RcdSrcParm")
    clicker, dlg = open_dialog(env, "Recording source and parameters...", "Recording source and parameters")
    ok = find(dlg, "OK", [pyatspi.ROLE_PUSH_BUTTON])
    output = find(dlg, "Generated (Output)", [pyatspi.ROLE_CHECK_BOX])
    inputs = find(dlg, "Requested (Input)", [pyatspi.ROLE_CHECK_BOX])
    click(find(dlg, "Software", [pyatspi.ROLE_RADIO_BUTTON]))
    wait_for("the software mode", lambda: is_enabled(inputs))
    # Software: OK needs either source.
    for box in (output, inputs):
        if not is_checked(box):
            click(box)
    wait_for("OK with both sources", lambda: is_enabled(ok))
    click(output)
    click(inputs)
    wait_for("OK disabled without a source", lambda: not is_enabled(ok))
    click(inputs)
    wait_for("OK with the input only", lambda: is_enabled(ok))
    # Accelerated: only the output counts.
    click(find(dlg, "Software accelerated recording/converting", [pyatspi.ROLE_RADIO_BUTTON]))
    wait_for("OK disabled in the accelerated mode without the output", lambda: not is_enabled(ok))
    assert not is_enabled(inputs)
    click(output)
    wait_for("OK with the output", lambda: is_enabled(ok))
    close_with(clicker, dlg, "Cancel")
    assert reg_value(env, "RcdSrcParm") == stored, "Cancel stored %r" % reg_value(env, "RcdSrcParm")

    # OK stores a changed choice: software, the output only.
    clicker, dlg = open_dialog(env, "Recording source and parameters...", "Recording source and parameters")
    click(find(dlg, "Software", [pyatspi.ROLE_RADIO_BUTTON]))
    output = find(dlg, "Generated (Output)", [pyatspi.ROLE_CHECK_BOX])
    inputs = find(dlg, "Requested (Input)", [pyatspi.ROLE_CHECK_BOX])
    wait_for("the software mode", lambda: is_enabled(inputs))
    if not is_checked(output):
        click(output)
    if is_checked(inputs):
        click(inputs)
    close_with(clicker, dlg, "OK")
    changed = wait_for("the stored parameters", lambda: reg_value(env, "RcdSrcParm") != stored and
                       reg_value(env, "RcdSrcParm"))
    return changed


def save_with_format(env, home, length):
    target = os.path.join(home, "take.wav")
    clicker, chooser = open_dialog(env, "Save As...", "Save As")
    for label in ("Format:", "PCM", "Attributes:"):
        assert find(chooser, label) is not None, "no %r in the save chooser" % label
    attributes = pyatspi.findDescendant(chooser, lambda x: x is not None and x.name.endswith(" Bits; Stereo")
                                        or x is not None and x.name.endswith(" Bits; Mono"))
    assert attributes is not None, "no attributes text"
    before = attributes.name
    changer = click_detached(env, "Change...", "push button")
    # A conversion's warning comes first; its OK goes on to the chooser.
    warning = wait_for("the warning or the format chooser",
                       lambda: find_window("Warning") or find_window("Sound format"))
    if warning.name == "Warning":
        assert find(warning, "OK", [pyatspi.ROLE_PUSH_BUTTON]) is not None
        clicked = time.monotonic()
        warned = click_detached(env, "OK", "push button")
        formats = wait_for("the format chooser", lambda: find_window("Sound format"))
        opened["Sound format"] = time.monotonic() - clicked
    else:
        warned, formats = None, warning
    for name in ("22,050 Hz", "8 bit", "Mono"):
        click(find(formats, name, [pyatspi.ROLE_RADIO_BUTTON]))
    wait_for("the chosen details", lambda: find(formats, "22.050 kHz; 8 Bits; Mono") is not None)
    close_with(changer, formats, "OK")
    if warned is not None:
        warned.wait(timeout=WAIT)
    wait_for("the new attributes", lambda: find(chooser, "22.050 kHz; 8 Bits; Mono") is not None)
    assert before != "22.050 kHz; 8 Bits; Mono", "the recording was already in the chosen format"
    name = wait_for("the name field", lambda: find(chooser, "Name", [pyatspi.ROLE_TEXT]) or
                    pyatspi.findDescendant(chooser, lambda x: x is not None and x.getRole() == pyatspi.ROLE_TEXT))
    name.queryEditableText().setTextContents(target)
    click(wait_for("the Save button", lambda: find(chooser, "Save", [pyatspi.ROLE_PUSH_BUTTON])))
    clicker.wait(timeout=WAIT)
    wait_for("the saved file", lambda: os.path.exists(target) and subprocess.run(
        ["soxi", "-D", target], capture_output=True).returncode == 0)
    time.sleep(0.5)
    info = {key: subprocess.run(["soxi", flag, target], capture_output=True, text=True, check=True).stdout.strip()
            for key, flag in (("rate", "-r"), ("bits", "-b"), ("channels", "-c"), ("length", "-D"))}
    assert (info["rate"], info["bits"], info["channels"]) == ("22050", "8", "1"), info
    assert abs(float(info["length"]) - length) <= 0.05, "saved %s s of %.2f s" % (info["length"], length)
    return before, info


def main():
    home = tempfile.mkdtemp(prefix="vx-dialogs-")
    # The folders the settings start from (temporary files, recovery) are
    # the current one: the test's own.
    os.chdir(home)
    env, program = start_program(VOCARYX, DRIVER, REG, home)
    frame = wait_for("the main window", lambda: find(find_app(), "Untitled - Vocaryx", [pyatspi.ROLE_FRAME]))
    record = wait_for("Record", lambda: find(frame, "Record", [pyatspi.ROLE_PUSH_BUTTON]))
    wait_for("Record enabled", lambda: is_enabled(record))

    click(record)
    recording = find(frame, "Recording light")
    wait_for("the recording light", lambda: recording.description == "On")
    settings_sheet(env, frame)
    click(find(frame, "Stop", [pyatspi.ROLE_PUSH_BUTTON]))
    status = find(frame, "Status line")
    wait_for("the end of the conversion", lambda: recording.description == "Off" and text_of(status) == "")
    lost = text_of(find(frame, "Lost time"))
    assert lost in ("", "0") or seconds(lost) == 0, "lost time %s" % lost
    length = seconds(text_of(find(frame, "Length")))

    stored = recording_source(env)
    before, info = save_with_format(env, home, length)

    clicker = click_detached(env, "Exit", "menu item")
    assert program.wait(timeout=WAIT) == 0, "exit status %s" % program.returncode
    clicker.wait(timeout=WAIT)
    print("dialogs test: settings kept on Cancel and stored on OK; RcdSrcParm %s; saved %s as %s Hz %s bit %s ch, "
          "%s s of %.2f s" % (stored, before, info["rate"], info["bits"], info["channels"], info["length"], length))
    print("dialogs test: opened in " + ", ".join("%s %.0f ms" % (k, v * 1000) for k, v in opened.items() if v))


run_with_watchdog(main, TOTAL, "dialogs test")
