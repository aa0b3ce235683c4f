"""Running Windows programs of a case under Wine, and driving their dialogs.

Every case gets an X server of its own (Xvfb on a free display), so that its
screenshots show only its own windows while other cases run in parallel; the
Wine prefix and server are the shared ones of scripts/wine-run, whose --exec
gives each command the prefix variables. Dialogs are found through windriver
(a Win32 console helper): with --of it only sees the windows of the processes
that own the case's uniquely titled start dialog.
"""
import os
import signal
import subprocess
import tempfile
import time
from pathlib import Path

# The ANSI and OEM code page 936 of the tests: the locale goes to the Wine
# commands only.
WINE_LOCALE = {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8"}


def winpath(path) -> str:
    """The Windows name of a Linux path (drive Z: is the Linux root)."""
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")


class WindowNotFound(AssertionError):
    pass


class XServer:
    """A private Xvfb, ended with the case."""

    def __init__(self, work: Path):
        read_end, write_end = os.pipe()
        self.log = open(work / "xvfb.log", "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as reader:
            while not number.endswith(b"\n"):
                chunk = reader.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.close()
            raise RuntimeError(f"Xvfb did not start (see {work / 'xvfb.log'})")
        self.display = ":" + number.decode().strip()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Wine:
    """Runs Windows programs with the case's display in the shared prefix."""

    def __init__(self, wine_run: list, display: str, work: Path):
        self.wine_run = list(wine_run)
        self.display = display
        self.work = work
        self.started = []

    def command(self, program, args, env=None):
        settings = dict(WINE_LOCALE, DISPLAY=self.display, **(env or {}))
        return (self.wine_run + ["--exec", "env"] + [f"{k}={v}" for k, v in settings.items()]
                + ["wine", str(program)] + [str(a) for a in args])

    def start(self, program, *args, env=None, cwd=None, log_name="wine") -> subprocess.Popen:
        """Starts a Windows program; finish() collects its exit code."""
        log = open(self.work / f"{log_name}.log", "ab")
        process = subprocess.Popen(self.command(program, args, env), cwd=cwd or self.work,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        process.log = log
        self.started.append(process)
        return process

    def finish(self, process: subprocess.Popen, timeout=90) -> int:
        try:
            code = process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill(process)
            raise AssertionError(f"the program did not end within {timeout} s")
        process.log.close()
        return code

    def run(self, program, *args, env=None, cwd=None, timeout=90) -> int:
        return self.finish(self.start(program, *args, env=env, cwd=cwd), timeout)

    def output(self, program, *args, env=None, timeout=60) -> subprocess.CompletedProcess:
        """Runs a console program and returns its result and output.

        The output goes through files, not pipes: a Wine process may start
        a helper (the desktop process of a new display) that inherits the
        streams and lives on, and a pipe would then never reach its end."""
        with tempfile.TemporaryFile(dir=self.work) as out, tempfile.TemporaryFile(dir=self.work) as err:
            process = subprocess.Popen(self.command(program, args, env), cwd=self.work, stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err)
            try:
                code = process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.kill(process)
                raise AssertionError(f"{program} {' '.join(map(str, args))} did not end within {timeout} s")
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(process.args, code, out.read(), err.read())

    def kill(self, process):
        if process.poll() is None:
            process.send_signal(signal.SIGKILL)
            process.wait()

    def close(self):
        for process in self.started:
            self.kill(process)
            if not process.log.closed:
                process.log.close()


class Control:
    def __init__(self, line: str):
        parts = line.split("\t", 3)
        self.id = int(parts[0])
        self.cls = parts[1]
        self.flags = set(parts[2].split(","))
        self.text = unescape(parts[3]) if len(parts) > 3 else ""

    @property
    def enabled(self):
        return "enabled" in self.flags

    @property
    def visible(self):
        return "visible" in self.flags

    def __repr__(self):
        return f"Control({self.id}, {self.cls}, {sorted(self.flags)}, {self.text!r})"


def unescape(text: str) -> str:
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class Geometry:
    def __init__(self, text: str):
        self.controls = {}   # id: x, y, width, height in the client area
        self.screen = {}     # id: left, top, right, bottom on the screen
        for line in text.splitlines():
            key, _, value = line.partition("\t")
            if key == "window":
                self.window = tuple(int(v) for v in value.split())
            elif key == "client":
                self.client = tuple(int(v) for v in value.split())
            elif key == "style":
                self.style = int(value, 16)
            elif key == "exstyle":
                self.exstyle = int(value, 16)
            elif key == "control":
                ident, rect, screen = value.split("\t")
                self.controls[int(ident)] = tuple(int(v) for v in rect.split())
                self.screen[int(ident)] = tuple(int(v) for v in screen.split())


class Fit:
    """One line of windriver fits: what (a control id or "caption"), its
    class, the size its text needs and the room it has, in pixels."""

    def __init__(self, line: str):
        what, self.cls, needed, room, verdict, *text = line.split("\t")
        self.what = what if what == "caption" else int(what)
        self.needed = tuple(int(v) for v in needed.split())
        self.room = tuple(int(v) for v in room.split())
        self.fits = verdict == "fits"
        self.text = unescape(text[0]) if text else ""

    def __repr__(self):
        return f"Fit({self.what}, {self.text!r}: needs {self.needed}, has {self.room})"


class Driver:
    """windriver, limited to the windows of the installer under test."""

    def __init__(self, wine: Wine, windriver, of=None):
        self.wine = wine
        self.windriver = windriver
        self.of = of

    def call(self, *args, timeout=10.0, of=True):
        options = ["--timeout", str(int(timeout * 1000))]
        if of and self.of:
            options += ["--of", self.of]
        result = self.wine.output(self.windriver, *options, *args, timeout=timeout + 30)
        return result.returncode, result.stdout.decode("utf-8", "replace"), result.stderr.decode("utf-8", "replace")

    def _expect(self, what, *args, timeout=10.0, of=True):
        code, out, err = self.call(*args, timeout=timeout, of=of)
        if code == 1:
            raise WindowNotFound(f"{what}: {err.strip()}")
        if code != 0:
            raise AssertionError(f"windriver {' '.join(map(str, args))} failed ({code}): {err.strip()}")
        return out

    def wait(self, title, timeout=10.0, of=True):
        self._expect(f"no window {title!r}", "wait", title, timeout=timeout, of=of)

    def exists(self, title, timeout=0.2) -> bool:
        code, _, _ = self.call("wait", title, timeout=timeout)
        return code == 0

    def gone(self, title, timeout=10.0):
        self._expect(f"window {title!r} stays", "gone", title, timeout=timeout)

    def controls(self, title, timeout=10.0) -> dict:
        out = self._expect(f"no window {title!r}", "list", title, timeout=timeout)
        found = {}
        for line in out.splitlines():
            if line:
                control = Control(line)
                found.setdefault(control.id, control)
        return found

    def texts(self, title, timeout=10.0) -> list:
        return [c.text for c in self.controls(title, timeout).values()]

    def get(self, title, control, timeout=10.0) -> str:
        out = self._expect(f"no control {control} in {title!r}", "get", title, str(control), timeout=timeout)
        return unescape(out.rstrip("\n"))

    def set(self, title, control, text, timeout=10.0):
        self._expect(f"no control {control} in {title!r}", "set", title, str(control), text, timeout=timeout)

    def click(self, title, control, timeout=10.0):
        self._expect(f"no control {control} in {title!r}", "click", title, str(control), timeout=timeout)

    def geometry(self, title, timeout=10.0) -> Geometry:
        return Geometry(self._expect(f"no window {title!r}", "geometry", title, timeout=timeout))

    def fits(self, title, timeout=10.0) -> list:
        """Each text of the window measured against its control (and the
        caption against the title bar): Fit records."""
        out = self._expect(f"no window {title!r}", "fits", title, timeout=timeout)
        return [Fit(line) for line in out.splitlines() if line]

    def windows(self) -> list:
        _, out, _ = self.call("windows")
        return [tuple(line.split("\t", 1)) for line in out.splitlines() if "\t" in line]

    def wait_text(self, title, control, predicate, timeout=30.0, what="text"):
        """Polls a control until its text satisfies predicate; returns it."""
        deadline = time.monotonic() + timeout
        text = None
        while time.monotonic() < deadline:
            code, out, _ = self.call("get", title, str(control), timeout=2.0)
            if code == 0:
                text = unescape(out.rstrip("\n"))
                if predicate(text):
                    return text
            time.sleep(0.2)
        raise AssertionError(f"{what}: control {control} of {title!r} never matched; last text {text!r}")


def screenshot(display: str, path: Path):
    """The whole private screen, which shows only this case's windows."""
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["import", "-display", display, "-window", "root", str(path)], check=True,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
