"""What the out-of-process window tests share: the processes they start
(all stopped at the end), waits with deadlines, and finding and clicking
controls by their accessible names."""
import os
import subprocess
import sys
import threading
import time

import pyatspi

WAIT = 20.0  # seconds any one wait may take

started = []


def start(args, env):
    proc = subprocess.Popen(args, env=env)
    started.append(proc)
    return proc


def stop_all():
    for proc in reversed(started):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


def wait_for(what, probe, timeout=WAIT):
    last_error = [None]
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            result = probe()
        except Exception as error:  # the tree changes under us while the window updates
            last_error[0] = error
            result = None
        if result:
            return result
        time.sleep(0.05)
    if os.environ.get("VX_FAILURE_SHOT"):
        subprocess.run(["import", "-window", "root", os.environ["VX_FAILURE_SHOT"]], timeout=30)
    raise AssertionError("timed out waiting for %s (%s)" % (what, last_error[0]))


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == "vocaryx":
            return app
    return None


def find(root, name, roles=None):
    def match(acc):
        return acc is not None and acc.name == name and (roles is None or acc.getRole() in roles)
    return pyatspi.findDescendant(root, match, True)


def find_window(name):
    """A top-level window of the program (dialogs are frames or dialogs)."""
    app = find_app()
    for window in app:
        if window is not None and window.name == name:
            return window
    return None


def text_of(acc):
    text = acc.queryText()
    return text.getText(0, -1)


def click(acc):
    acc.queryAction().doAction(0)


def is_enabled(acc):
    return acc.getState().contains(pyatspi.STATE_SENSITIVE)


def is_checked(acc):
    return acc.getState().contains(pyatspi.STATE_CHECKED)


def click_detached(env, name, role_name, window=None):
    """Clicks a control (inside the named window when given) from a
    short-lived process: a click that opens a modal dialog returns only
    when the dialog closes."""
    code = (
        "import pyatspi\n"
        "d=pyatspi.Registry.getDesktop(0)\n"
        "root=[a for a in d if a is not None and a.name=='vocaryx'][0]\n"
        "m=lambda n,r:lambda x:x is not None and x.name==n and (r is None or x.getRoleName()==r)\n"
        "if %r: root=pyatspi.findDescendant(root,m(%r,None),True)\n"
        "pyatspi.findDescendant(root,m(%r,%r),True).queryAction().doAction(0)\n" % (window, window, name, role_name))
    return start(["/usr/bin/python3", "-c", code], env)


def seconds(text):
    # "2.0", "1:05.3", "2:00:05.3"
    value = 0.0
    for part in text.strip().split(":"):
        value = value * 60 + float(part)
    return value


def start_program(vocaryx, driver, reg, home):
    """The driver daemon with a tone and the program with a private
    VOCARYX_HOME, the driver's devices the preferred ones (as its
    installation leaves them); the environment and the program's process."""
    env = dict(os.environ, VOCARYX_HOME=home, TMPDIR=home)
    env.pop("VOCARYX_HEADLESS", None)
    mapper = "HKCU\\Software\\Microsoft\\Multimedia\\Sound Mapper"
    for value, device in (("Playback", "Playback through Vocaryx"), ("Record", "Record through Vocaryx")):
        subprocess.run([reg, "add", mapper, "/v", value, "/t", "REG_SZ", "/d", device, "/f"], env=env, check=True,
                       timeout=WAIT, stdout=subprocess.DEVNULL)
    start([driver, "--source", "tone", "--capture", "none", "--listen", "none"], env)
    time.sleep(0.5)
    program = start([vocaryx], env)
    wait_for("the program on the accessibility bus or its end",
             lambda: program.poll() is not None or find_app(), timeout=2 * WAIT)
    if program.poll() is not None:
        raise AssertionError("the program ended (status %s) before its window showed" % program.returncode)
    return env, program


def run_with_watchdog(main, total, name):
    """Runs main; a call into the window that never returns (a modal dialog
    opened by a synchronous click) ends at the watchdog: the processes go,
    and so does the test."""
    def give_up():
        print("%s: watchdog after %.0f s" % (name, total), file=sys.stderr)
        stop_all()
        os._exit(1)

    watchdog = threading.Timer(total, give_up)
    watchdog.daemon = True
    watchdog.start()
    try:
        main()
    finally:
        watchdog.cancel()
        stop_all()
