"""What a case works with: its folder, its X server, Wine, the driver, the
programs under test, and a few helpers for places inside the Wine prefix."""
import json
import pwd
import os
import re
import shlex
import subprocess
import time
from pathlib import Path

from .files import force_remove, release_mounts
from .registry import Skip
from .wine import Driver, Wine, XServer, screenshot, winpath


class Context:
    def __init__(self, config_path: Path, name: str):
        config = json.loads(Path(config_path).read_text())
        self.name = name
        self.jox = Path(config["jox"])
        self.module = Path(config["module"])
        self.windriver = Path(config["windriver"])
        self.argdump = Path(config["argdump"])
        self.hostile_names = Path(config.get("hostile_names", ""))
        self.wine_run = config["wine_run"]
        self.artifacts = Path(config["artifacts"])
        self.work = Path(config["work"]) / name
        for needed, what in ((self.jox, "the host jox (build the host tree first)"),
                             (self.module, "the installer module"), (self.windriver, "windriver.exe"),
                             (self.argdump, "argdump.exe")):
            if not needed.exists():
                raise Skip(f"{what} is missing: {needed}")
        if self.work.exists():
            release_mounts(self.work)
            force_remove(self.work)
        self.work.mkdir(parents=True)
        # Unique, so that the driver finds this case's start dialog and,
        # through it, this case's prompts among those of parallel cases.
        self.title = f"E2E {name}"
        self.x = XServer(self.work)
        self.wine = Wine(self.wine_run, self.x.display, self.work)
        self.drv = Driver(self.wine, self.windriver, of=self.title)
        self._env = None

    def close(self):
        self.wine.close()
        self.x.close()

    # --- running installers -------------------------------------------------

    def start(self, exe, *args, env=None, cwd=None):
        return self.wine.start(exe, *args, env=env, cwd=cwd, log_name=Path(exe).stem)

    def finish(self, process, timeout=90):
        return self.wine.finish(process, timeout)

    def run(self, exe, *args, env=None, cwd=None, timeout=90):
        return self.finish(self.start(exe, *args, env=env, cwd=cwd), timeout)

    def start_raw(self, command_line, env=None):
        """Starts a program with an exact Windows command line (through
        windriver exec); finish_raw() returns the program's exit code."""
        return self.wine.start(self.windriver, "exec", command_line, env=env, log_name="exec")

    def finish_raw(self, process, timeout=90):
        code = self.wine.finish(process, timeout)
        log = (self.work / "exec.log").read_text(errors="replace")
        found = re.findall(r"^exit (\d+)$", log, re.M)
        assert code == 0 and found, f"windriver exec failed ({code}): {log[-500:]}"
        return int(found[-1])

    def shot(self, name):
        """Saves the case's screen as an artefact and returns its path."""
        path = self.artifacts / f"{self.name}-{name}.png"
        time.sleep(0.5)
        screenshot(self.x.display, path)
        return path

    # --- places inside the Wine prefix ---------------------------------------

    def wine_env(self) -> dict:
        if self._env is None:
            out = subprocess.run(self.wine_run + ["--env"], capture_output=True, text=True, check=True).stdout
            self._env = {}
            for line in out.splitlines():
                words = shlex.split(line)
                if len(words) == 2 and words[0] == "export":
                    key, _, value = words[1].partition("=")
                    self._env[key] = value
        return self._env

    @property
    def drive_c(self) -> Path:
        return Path(self.wine_env()["WINEPREFIX"]) / "drive_c"

    @property
    def user_dir(self) -> Path:
        return self.drive_c / "users" / pwd.getpwuid(os.getuid()).pw_name

    @property
    def temp_dir(self) -> Path:
        """The TEMP folder that every Wine process of the prefix gets."""
        return self.user_dir / "Temp"

    def shell_folder(self, kind) -> Path:
        roaming = self.user_dir / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu"
        return {"desktop": self.user_dir / "Desktop", "startmenu": roaming, "programs": roaming / "Programs",
                "startup": roaming / "Programs" / "StartUp"}[kind].resolve()

    def reg(self, *args):
        result = self.wine.output("reg", *args)
        return result.returncode, result.stdout.decode("gbk", "replace")

    def reg_value(self, key, value):
        """A REG_SZ value of the registry, or None."""
        code, out = self.reg("query", key, "/v", value)
        if code != 0:
            return None
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == value and parts[1] == "REG_SZ":
                return parts[2]
        return None

    # --- argdump, the recording Setup program --------------------------------

    def argdump_env(self, name="argdump"):
        out = self.work / f"{name}.txt"
        return {"E2E_ARGDUMP": winpath(out)}, out

    @staticmethod
    def argdump_records(path: Path, wait=0.0, count=1) -> list:
        """The records in path; waits up to `wait` seconds for `count` of
        them (a Setup program runs on after the installer ended)."""
        deadline = time.monotonic() + wait
        while True:
            records = []
            if path.exists():
                for block in path.read_text(encoding="utf-8").split("[run]\n")[1:]:
                    if "[end]\n" not in block:
                        continue
                    record = {}
                    for line in block.split("[end]\n")[0].splitlines():
                        key, _, value = line.partition("=")
                        record[key] = value
                    record["files"] = [f for f in record.get("files", "").split("|") if f]
                    records.append(record)
            if len(records) >= count or time.monotonic() >= deadline:
                return records
            time.sleep(0.2)
