# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""Runs both programs as real processes on a private X display and accessibility bus, joined by
a socat null-modem, and drives them from outside: AT-SPI to find, read and press widgets,
xdotool for real key strokes. Every wait is bounded."""

import functools
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi
import Xlib.X
import Xlib.display
import Xlib.protocol.event

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import waiting  # noqa: E402


class SessionError(RuntimeError):
    pass


wait_until = functools.partial(waiting.wait_until, error=SessionError)


class Session:
    def __init__(self, build_dir, keep_dir=None):
        self.build_dir = os.path.abspath(build_dir)
        self.work = keep_dir or tempfile.mkdtemp(prefix="p05a-e2e-")
        os.makedirs(self.work, exist_ok=True)
        self.procs = []
        self.display_pipe = None
        self.env = dict(os.environ)
        self.line_log = os.path.join(self.work, "line.log")

    # -- set-up -------------------------------------------------------------------------------
    def start(self):
        self._start_display()
        self._start_bus()
        self._start_null_modem()
        return self

    def _spawn(self, args, env=None, **kw):
        proc = subprocess.Popen(args, env=env or self.env, stdin=subprocess.DEVNULL, **kw)
        self.procs.append(proc)
        return proc

    def _start_display(self):
        read_fd, write_fd = os.pipe()
        # No reset when the last client leaves: a reset server writes its number again, and the
        # pipe end stays open for as long as the server runs, or that write kills it.
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-noreset", "-screen", "0", "1600x900x24",
                     "-nolisten", "tcp"],
                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self.display_pipe = os.fdopen(read_fd)
        number = self.display_pipe.readline().strip()
        if not number:
            raise SessionError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number
        self.env.pop("WAYLAND_DISPLAY", None)
        wait_until("the X display to accept clients",
                   lambda: subprocess.run(["xdpyinfo"], env=self.env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0)

    def _start_bus(self):
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        proc = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = proc.stdout.readline().strip()
        if not address:
            raise SessionError("no private D-Bus session")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["QT_ACCESSIBILITY"] = "1"
        self.env["NO_AT_BRIDGE"] = "0"
        # pyatspi in this process talks to the same private bus.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)

    def _start_null_modem(self):
        self.end_a = os.path.join(self.work, "ttyA")
        self.end_b = os.path.join(self.work, "ttyB")
        log = open(self.line_log, "w")
        self._spawn(["socat", "-x", "-d", "-d",
                     f"pty,raw,echo=0,link={self.end_a}", f"pty,raw,echo=0,link={self.end_b}"],
                    stdout=log, stderr=log)
        wait_until("the null-modem links", lambda: os.path.exists(self.end_a) and os.path.exists(self.end_b))

    def launch(self, program, device):
        """Starts a program whose COM1 is device, with a configuration folder of its own."""
        config = os.path.join(self.work, program + "-config")
        os.makedirs(os.path.join(config, "p05a"), exist_ok=True)
        with open(os.path.join(config, "p05a", "ports.ini"), "w") as ports:
            ports.write(f"[Ports]\nCOM1={device}\n")
        env = dict(self.env, XDG_CONFIG_HOME=config, QT_QPA_PLATFORM="xcb")
        exe = os.path.join(self.build_dir, "simulator" if program == "Pesoforja" else "reader", program)
        log = open(os.path.join(self.work, program + ".log"), "w")
        proc = self._spawn([exe], env=env, stdout=log, stderr=log)
        app = wait_until(f"{program} on the accessibility bus", lambda: self._find_app(program, proc), timeout=20)
        window = wait_until(f"{program}'s window", lambda: self.x_window(proc.pid), timeout=10)
        return Program(self, program, proc, app, window)

    def _find_app(self, name, proc):
        if proc.poll() is not None:
            raise SessionError(f"{name} exited with {proc.returncode}")
        try:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == name and app.get_process_id() == proc.pid:
                    return app
        except Exception:
            return None
        return None

    def x_window(self, pid):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             env=self.env, capture_output=True, text=True).stdout.split()
        return out[0] if out else None

    def line_dump(self):
        with open(self.line_log, errors="replace") as log:
            return log.read()

    def close(self, keep=False):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if self.display_pipe is not None:
            self.display_pipe.close()
            self.display_pipe = None
        if not keep:
            shutil.rmtree(self.work, ignore_errors=True)


class Program:
    def __init__(self, session, name, proc, app, window):
        self.session, self.name, self.proc, self.app, self.window = session, name, proc, app, window

    def find(self, role, name=None, timeout=5.0):
        def look():
            found = pyatspi.findDescendant(
                self.app, lambda acc: acc.getRole() == role and (name is None or acc.name == name), breadth_first=True)
            return found
        return wait_until(f"{role} '{name}' in {self.name}", look, timeout=timeout)

    def labelled(self, role, label):
        """The widget of the given role that the accessibility bus says is labelled by label,
        the way a screen reader finds it."""
        def look():
            def is_it(acc):
                if acc.getRole() != role:
                    return False
                for relation in acc.getRelationSet():
                    if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                        if any(relation.getTarget(i).name == label for i in range(relation.getNTargets())):
                            return True
                return False
            return pyatspi.findDescendant(self.app, is_it, breadth_first=True)
        return wait_until(f"{role} labelled '{label}' in {self.name}", look)

    def choose(self, label, item):
        """Picks item of the combo box labelled label with the keyboard, as a person would."""
        combo = self.labelled(pyatspi.ROLE_COMBO_BOX, label)
        items = combo.getChildAtIndex(0)
        names = [items.getChildAtIndex(i).name for i in range(items.childCount)]
        editable = any(combo.getChildAtIndex(i).getRole() == pyatspi.ROLE_TEXT for i in range(combo.childCount))
        self.click(combo)
        if not editable:
            self.keys("Escape")
        # Up to the top of the list, then Down one item at a time until it shows.
        self.keys(*(["Up"] * len(names)))
        for _ in range(len(names) + 1):
            if self.chosen(label) == item:
                break
            self.keys("Down")
        wait_until(f"{item} chosen in {label}", lambda: self.chosen(label) == item)

    def chosen(self, label):
        """What the combo box labelled label shows (on this platform its accessible name)."""
        return self.labelled(pyatspi.ROLE_COMBO_BOX, label).name

    def press(self, name, role=pyatspi.ROLE_PUSH_BUTTON):
        widget = self.find(role, name)
        actions = widget.queryAction()
        for i in range(actions.nActions):
            if actions.getName(i) in ("Press", "press", "click", "Toggle", "toggle", "SetFocus"):
                if actions.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
                    actions.doAction(i)
                    return
        actions.doAction(0)

    def text_of(self, name, role=pyatspi.ROLE_TEXT):
        widget = self.find(role, name)
        text = widget.queryText()
        return text.getText(0, -1)

    def enabled(self, name, role=pyatspi.ROLE_PUSH_BUTTON):
        return self.find(role, name).getState().contains(pyatspi.STATE_ENABLED)

    def focus(self, name, role):
        self.find(role, name).queryComponent().grabFocus()

    def click(self, widget):
        """A real mouse click a little inside the widget's left edge."""
        box = widget.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + 10), str(box.y + box.height // 2), "click", "1"],
                       env=self.session.env, check=True, timeout=10)
        time.sleep(0.2)

    def keys(self, *keys):
        env = self.session.env
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=env, check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--window", self.window, "--delay", "30", *keys],
                       env=env, check=True, timeout=10)

    def move(self, x, y):
        subprocess.run(["xdotool", "windowmove", "--sync", self.window, str(x), str(y)],
                       env=self.session.env, check=True, timeout=10)

    def screenshot(self, path):
        subprocess.run(["import", "-window", self.window, path], env=self.session.env, check=True, timeout=30)

    def close(self):
        """Asks the window to close the way a window manager's close button does."""
        display = Xlib.display.Display(self.session.env["DISPLAY"])
        window = display.create_resource_object("window", int(self.window))
        protocols = display.intern_atom("WM_PROTOCOLS")
        delete = display.intern_atom("WM_DELETE_WINDOW")
        event = Xlib.protocol.event.ClientMessage(window=window, client_type=protocols,
                                                  data=(32, [delete, Xlib.X.CurrentTime, 0, 0, 0]))
        window.send_event(event)
        # A round trip before closing: a connection closed with replies unread is reset, and
        # the server drops whatever it had not read yet, this request included (seen under load).
        display.sync()
        display.close()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            windows = []
            ids = subprocess.run(["xdotool", "search", "--pid", str(self.proc.pid)], env=self.session.env,
                                 capture_output=True, text=True, timeout=10).stdout.split()
            for wid in ids:
                info = subprocess.run(["xwininfo", "-id", wid], env=self.session.env, capture_output=True,
                                      text=True, timeout=10).stdout
                title = next((l.split(":", 2)[-1].strip() for l in info.splitlines() if "xwininfo: Window id" in l), "?")
                state = next((l.split(":", 1)[1].strip() for l in info.splitlines() if "Map State" in l), "?")
                windows.append(f"{wid}{' (asked to close)' if wid == self.window else ''} {title} {state}")
            # Where it is stuck says more than that it is.
            stacks = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread apply all bt 25"],
                                    capture_output=True, text=True, timeout=60).stdout
            raise SessionError(f"{self.name} did not end after its window was closed; its windows: {windows!r}\n"
                               f"{stacks}")
