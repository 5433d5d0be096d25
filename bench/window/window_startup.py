#!/usr/bin/python3
"""From the program's start to its main window on the screen.

Run inside an X server (tools/dev.sh bench runs it under xvfb-run):
window_startup.py VOCARYX DRIVER REG. Starts the driver daemon, then ten
times the program with a private VOCARYX_HOME, and times each from the
start of the process to the moment the main window is viewable (polled
every few milliseconds with xdotool); prints the median. Goal: under 300 ms.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

VOCARYX, DRIVER, REG = sys.argv[1:4]
RUNS = 10
WAIT = 20.0


def visible():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Untitled - Vocaryx$"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def main():
    home = tempfile.mkdtemp(prefix="vx-bench-")
    env = dict(os.environ, VOCARYX_HOME=home)
    env.pop("VOCARYX_HEADLESS", None)
    mapper = "HKCU\\Software\\Microsoft\\Multimedia\\Sound Mapper"
    for value, device in (("Playback", "Playback through Vocaryx"), ("Record", "Record through Vocaryx")):
        subprocess.run([REG, "add", mapper, "/v", value, "/t", "REG_SZ", "/d", device, "/f"], env=env, check=True,
                       stdout=subprocess.DEVNULL, timeout=WAIT)
    driver = subprocess.Popen([DRIVER, "--source", "tone", "--capture", "none", "--listen", "none"], env=env,
                              stdout=subprocess.DEVNULL)
    times = []
    try:
        time.sleep(0.5)
        for _ in range(RUNS + 1):  # the first run fills the caches and does not count
            started = time.monotonic()
            program = subprocess.Popen([VOCARYX], env=env)
            try:
                while not visible():
                    if time.monotonic() - started > WAIT:
                        raise SystemExit("window_startup: no main window after %.0f s" % WAIT)
                    time.sleep(0.002)
                times.append((time.monotonic() - started) * 1000)
            finally:
                program.terminate()
                program.wait(timeout=WAIT)
    finally:
        driver.terminate()
        driver.wait(timeout=WAIT)
    runs = times[1:]
    print("window_startup: process start to main window shown, median of %d: %.0f ms (min %.0f, max %.0f; goal "
          "under 300 ms)" % (len(runs), statistics.median(runs), min(runs), max(runs)))


main()
