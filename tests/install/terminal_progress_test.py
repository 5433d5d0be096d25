#!/usr/bin/env python3
"""A job's progress line on a terminal, and its absence elsewhere.

Runs a three-second record job through a private driver (a tone: no sound
server is asked) once under a pseudo-terminal, where standard error must
show the rewritten progress line and the final "Saved" line, and once with
standard error going to a file, where nothing may be printed. Both
recordings are checked for their length.

    terminal_progress_test.py VOCARYX VOCARYX_DRIVER
"""
import os
import pty
import re
import signal
import subprocess
import sys
import tempfile
import time
import wave

WATCHDOG_SECONDS = 60


def run_on_terminal(argv, env):
    """Runs argv with a pseudo-terminal as its terminal; returns (status, output)."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(argv[0], argv, env)
    output = b""
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:  # the child closed the terminal
            break
        if not data:
            break
        output += data
    os.close(fd)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), output.decode("utf-8", "replace")


def seconds_of(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / w.getframerate()


def main():
    vocaryx, driver = sys.argv[1], sys.argv[2]
    signal.alarm(WATCHDOG_SECONDS)
    failures = []
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, VOCARYX_HOME=home, VOCARYX_HEADLESS="1", PULSE_SERVER="unix:" + home + "/no-server")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        with open(os.path.join(home, "driver.log"), "wb") as log:
            daemon = subprocess.Popen([driver], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        try:
            for _ in range(100):
                if subprocess.run([driver, "status"], env=env, capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)

            take = os.path.join(home, "take.wav")
            status, output = run_on_terminal([vocaryx, take, "/Record", "/T:3"], env)
            lines = output.split("\r\x1b[K")
            progress = [l for l in lines if l.startswith("Recording ")]
            if status != 0:
                failures.append("terminal job: status %d: %r" % (status, output))
            if len(progress) < 2 or not re.fullmatch(
                    r"Recording 00:00:0\d of 00:00:03 · \d:\d\d\.\d recorded · \d+\.\d MB · nothing lost", progress[-1]):
                failures.append("no progress line rewritten in place: %r" % output)
            if not re.search(r"Saved 0:0[23]\.\d to " + re.escape(take) + r"\r?\n$", output):
                failures.append("no final line naming the file: %r" % output)
            if abs(seconds_of(take) - 3) > 0.5:
                failures.append("terminal job recorded %.2f s, not 3" % seconds_of(take))

            # Not a terminal: standard error stays empty.
            quiet = os.path.join(home, "quiet.wav")
            result = subprocess.run([vocaryx, quiet, "/Record", "/T:2"], env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True)
            if result.returncode != 0 or result.stderr or result.stdout:
                failures.append("job without a terminal printed %r / %r (status %d)"
                                % (result.stdout, result.stderr, result.returncode))
            if abs(seconds_of(quiet) - 2) > 0.5:
                failures.append("job without a terminal recorded %.2f s, not 2" % seconds_of(quiet))
        finally:
            subprocess.run([driver, "stop"], env=env, capture_output=True)
            try:
                daemon.wait(timeout=15)
            except subprocess.TimeoutExpired:
                daemon.kill()
                daemon.wait()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
