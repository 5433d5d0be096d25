#!/usr/bin/python3
"""From the program's start to its main window on the screen, and what the
window costs while it records.

Run inside an X server (tools/dev.sh bench runs it under tools/with_display.sh):
window_startup.py VOCARYX DRIVER REG. Starts the driver daemon, then ten
times the program with a private VOCARYX_HOME, and times each from the
start of the process to the moment the main window is viewable (polled
every few milliseconds with xdotool); prints the median. Goal: under 300 ms.
Then records for ten seconds (Ctrl+R) and prints the main thread's CPU time
per second of recording (the view's refreshes, the meter, the window's
drawing). Goal: under 2 % of a core.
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


def main_thread_cpu_s(pid):
    # utime and stime of the main thread, fields 14 and 15 of its stat line.
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def recording_cost(env):
    seconds = 10.0
    program = subprocess.Popen([VOCARYX], env=env)
    try:
        started = time.monotonic()
        while not visible():
            if time.monotonic() - started > WAIT:
                raise SystemExit("window_startup: no main window after %.0f s" % WAIT)
            time.sleep(0.01)
        time.sleep(1.0)
        subprocess.run(["xdotool", "mousemove", "200", "150", "key", "ctrl+r"], check=True, timeout=WAIT)
        time.sleep(1.0)  # the recording under way
        before = main_thread_cpu_s(program.pid)
        time.sleep(seconds)
        used = main_thread_cpu_s(program.pid) - before
        subprocess.run(["xdotool", "mousemove", "200", "150", "key", "ctrl+p"], check=True, timeout=WAIT)
    finally:
        program.terminate()
        program.wait(timeout=WAIT)
    return 100.0 * used / seconds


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
        cpu = recording_cost(env)
    finally:
        driver.terminate()
        driver.wait(timeout=WAIT)
    runs = times[1:]
    print("window_startup: main thread while recording: %.1f %% of a core" % cpu)
    print("window_startup: process start to main window shown, median of %d: %.0f ms (min %.0f, max %.0f; goal "
          "under 300 ms)" % (len(runs), statistics.median(runs), min(runs), max(runs)))


main()
