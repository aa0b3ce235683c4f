"""The hand-over to an elevated copy when the destination cannot be written.

Under Wine "runas" starts the copy with the same rights, and root writes
everywhere except on a read-only mount: so the destination is a read-only
bind mount, and where the copy must succeed, the payload goes into a
writable mount nested inside it (the first copy's write test at the
destination fails, the copy skips that test and installs into the nest).
"""
import time

from harness.files import File, Folder, bind_mount, check_tree, standard_payload
from harness.registry import case
from harness.texts import ERROR, IDOK, NOT_ACCESSIBLE, SOME_NOT_CREATED
from harness.wine import winpath

from .common import basic_installer, close_after_errors, dest_switch, message_text

PASSWORD = "hand-over 密码"


@case("handover.elevated_copy_installs_with_the_password")
def copy_installs(ctx):
    inner = standard_payload({"bin": Folder({"argdump.exe": File(ctx.argdump.read_bytes(), program=True)})})
    payload = Folder({"app": inner})
    exe, _ = basic_installer(ctx, script="Setup=app\\bin\\argdump.exe --script\n", payload=payload,
                             options=["-p", PASSWORD])
    env, record = ctx.argdump_env()
    (ctx.work / "ro-source" / "app").mkdir(parents=True)
    with bind_mount(ctx.work / "ro-source", ctx.work / "dest") as dest, \
            bind_mount(ctx.work / "app-source", dest / "app", readonly=False):
        code = ctx.run(exe, "-s", "-p" + PASSWORD, "-sp--given", dest_switch(dest), env=env)
        assert code == 0, f"first copy exit code {code}"
        check_tree(dest / "app", inner)
        runs = ctx.argdump_records(record, wait=15)
    assert len(runs) == 1, runs
    command = runs[0]["sfxcmd"]
    # The copy: -el -s2, then the destination, the password and the setup
    # parameters, each word in quotes.
    for word in ("-el", "-s2", f'"{dest_switch(ctx.work / "dest")}"', '"-sp--given"'):
        assert word in command.split(" ") or word in command, f"{word!r} not in {command!r}"
    # The password travels in a file only the user can read; Setup programs
    # see the switch without its value, neither the password nor the file.
    assert PASSWORD not in command, command
    assert "-p" in command.split(" ") and "JoxSFXpw" not in command, command
    assert not list(ctx.temp_dir.glob("JoxSFXpw*.tmp")), "the password file was left behind"
    assert runs[0]["cmdline"].endswith("--given"), runs[0]["cmdline"]


@case("handover.first_copy_waits_and_exits_with_its_own_code")
def first_copy_waits(ctx):
    exe, _ = basic_installer(ctx)
    with bind_mount(ctx.work / "ro-source", ctx.work / "dest") as dest:
        first = ctx.start(exe, "-s", dest_switch(dest))
        # The copy cannot create the files either: it ends with code 9 and
        # its summary, while the first copy is still waiting for it.
        text = message_text(ctx, ERROR, timeout=40)
        assert SOME_NOT_CREATED in text, text
        assert first.poll() is None, "the first copy ended before the elevated copy"
        close_after_errors(ctx, SOME_NOT_CREATED)
        assert ctx.finish(first) == 0


@case("handover.copy_never_hands_over_again")
def copy_reports(ctx):
    exe, _ = basic_installer(ctx)
    with bind_mount(ctx.work / "ro-source", ctx.work / "readonly") as readonly:
        dest = readonly / "missing"
        first = ctx.start(exe, "-s", dest_switch(dest))
        # The copy (-el) cannot create the folder either and reports it.
        text = message_text(ctx, ERROR, timeout=40)
        assert NOT_ACCESSIBLE in text and winpath(dest) in text, text
        ctx.drv.click(ERROR, IDOK)
        # The first copy ends with its own code, and no third copy appears.
        assert ctx.finish(first) == 0
        time.sleep(1)
        assert not ctx.drv.exists(ERROR) and not any(t == ctx.title for _, t in ctx.drv.windows()), \
            ctx.drv.windows()


@case("handover.not_possible_reports_130_and_exits_1")
def not_possible(ctx):
    # A destination that is a file: not an access problem, so no copy is
    # started; the message names the folder in quotes.
    exe, _ = basic_installer(ctx)
    dest = ctx.work / "a file"
    dest.write_text("not a folder")
    process = ctx.start(exe, "-s", dest_switch(dest))
    text = message_text(ctx, ERROR)
    assert f'"{winpath(dest)}"\n{NOT_ACCESSIBLE}' in text.replace("\r\n", "\n"), repr(text)
    ctx.drv.click(ERROR, IDOK)
    assert ctx.finish(process) == 1
    assert dest.read_text() == "not a folder"
