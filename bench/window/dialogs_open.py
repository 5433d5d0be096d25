#!/usr/bin/python3
"""How long the schedule and log windows take to open with a full store.

Run inside an X server (tools/dev.sh bench runs it under xvfb-run):
dialogs_open.py VOCARYX DRIVER REG. Fills a private VOCARYX_HOME with 1,000
schedule jobs and 10,000 log entries, starts the driver daemon and the
program, and ten times opens "Record/Play Schedule" (Options, Schedule...)
and "View Log" (File, View Log...) from the keyboard: each time from the
menu item's key to the window being viewable (polled every few
milliseconds with xdotool), then Escape closes it. Prints the medians.
Goal: under 100 ms each.
"""
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import time

VOCARYX, DRIVER, REG = sys.argv[1:4]
RUNS = 10
JOBS = 1000
ENTRIES = 10000
WAIT = 20.0


def visible(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title.replace("/", ".")],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def wait_until(what, probe):
    started = time.monotonic()
    while not probe():
        if time.monotonic() - started > WAIT:
            raise SystemExit("dialogs_open: no %s after %.0f s" % (what, WAIT))
        time.sleep(0.003)
    return time.monotonic() - started


def fill_store(env, home):
    now = datetime.datetime.now()
    lines = ["REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\\Sched_]"]
    for i in range(JOBS):
        text = "E R D %02d%02d%02d Y 235959 0 S,I,O \\\"\\\"" % (i // 3600, i // 60 % 60, i % 60)
        lines.append("\"Sched_%010d\"=\"%s\"" % (i + 1, text))
    lines.append("\"LastNumb\"=dword:%08x" % JOBS)
    lines += ["", "[HKEY_CURRENT_USER\\Software\\Zarvelle\\Vocaryx\\Log_]"]
    for i in range(ENTRIES):
        name = "Log_%010d_%d_%d_%d_%d_%d_%d_%d_%s" % (i + 1, now.year, now.month, now.day, now.hour, now.minute,
                                                   now.second, i % JOBS + 1, "D" if i % 2 else "R")
        lines.append("\"%s\"=\"%s\"" % (name, "Job complete" if i % 2 else "Job started"))
    lines.append("\"LastNumb\"=dword:%08x" % ENTRIES)
    path = os.path.join(home, "store.reg")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")
    subprocess.run([REG, "import", path], env=env, check=True, timeout=60, stdout=subprocess.DEVNULL)


def open_time(menu_key, item_key, title):
    subprocess.run(["xdotool", "key", menu_key], check=True, timeout=WAIT)
    time.sleep(0.3)  # the menu is open
    subprocess.Popen(["xdotool", "key", item_key])
    elapsed = wait_until(title, lambda: visible(title))
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=WAIT)
    wait_until("closed " + title, lambda: not visible(title))
    time.sleep(0.2)
    return 1000.0 * elapsed


def main():
    home = tempfile.mkdtemp(prefix="vx-dialogs-bench-")
    env = dict(os.environ, VOCARYX_HOME=home, TMPDIR=home)
    env.pop("VOCARYX_HEADLESS", None)
    mapper = "HKCU\\Software\\Microsoft\\Multimedia\\Sound Mapper"
    for value, device in (("Playback", "Playback through Vocaryx"), ("Record", "Record through Vocaryx")):
        subprocess.run([REG, "add", mapper, "/v", value, "/t", "REG_SZ", "/d", device, "/f"], env=env, check=True,
                       timeout=WAIT, stdout=subprocess.DEVNULL)
    fill_store(env, home)
    driver = subprocess.Popen([DRIVER, "--source", "tone", "--capture", "none", "--listen", "none"], env=env)
    program = None
    try:
        time.sleep(0.5)
        program = subprocess.Popen([VOCARYX], env=env)
        wait_until("main window", lambda: visible("Untitled - Vocaryx"))
        time.sleep(1.0)
        subprocess.run(["xdotool", "search", "--name", "^Untitled - Vocaryx$", "windowfocus", "--sync"],
                       timeout=WAIT, stdout=subprocess.DEVNULL)
        schedule = [open_time("alt+o", "l", "Record/Play Schedule") for _ in range(int(os.environ.get("VX_RUNS", RUNS)))]
        log = [open_time("alt+f", "l", "View Log") for _ in range(int(os.environ.get("VX_RUNS", RUNS)))]
    finally:
        for proc in (program, driver):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                proc.wait(timeout=WAIT)
    print("schedule window, %d jobs: median %.0f ms (%s)" % (JOBS, statistics.median(schedule),
                                                            ", ".join("%.0f" % t for t in schedule)))
    print("log window, %d entries: median %.0f ms (%s)" % (ENTRIES, statistics.median(log),
                                                          ", ".join("%.0f" % t for t in log)))


if __name__ == "__main__":
    main()
