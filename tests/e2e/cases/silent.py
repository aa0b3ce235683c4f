"""Silent runs from the command line and the exit codes of their outcomes."""
from harness.files import bind_mount, check_tree, damage_stored, listing
from harness.registry import case, table
from harness.texts import CANNOT_CREATE, CRC_FAILED, ERROR, IDOK, NOT_ACCESSIBLE, SOME_DAMAGED, SOME_NOT_CREATED
from harness.wine import winpath

from .common import basic_installer, close_after_errors, dest_switch, message_text

PASSWORD = "e2e 密码 secret"


def quoted(text):
    return f'"{text}"'


# Each row: the switches (a function of the destination), a raw command line
# or not (Wine's own argument quoting quotes whole words only), the options
# of jox sfx. Every run must install the standard payload and exit 0.
CLEAN_RUNS = {
    "s": dict(switches=lambda d: ["-s", dest_switch(d)]),
    "s1": dict(switches=lambda d: ["-s1", dest_switch(d)]),
    "s2": dict(switches=lambda d: ["-s2", dest_switch(d)]),
    "upper_case_slash_switches": dict(switches=lambda d: ["/S1", "/D" + winpath(d)]),
    # The whole word in quotes: "-dZ:\...\folder with blanks".
    "quoted_word_with_blanks": dict(switches=lambda d: ["-s", dest_switch(d)], folder="目标 with blanks"),
    # The quotes inside the word: -d"Z:\...\folder with blanks".
    "quoted_folder_with_blanks": dict(raw=lambda exe, d: f'{quoted(winpath(exe))} -s2 -d{quoted(winpath(d))}',
                                      folder="目标 with blanks"),
    "password": dict(switches=lambda d: ["-s", dest_switch(d), "-p" + PASSWORD], options=["-p", PASSWORD]),
    "password_and_encrypted_headers": dict(switches=lambda d: ["-s", "-p" + PASSWORD, dest_switch(d)],
                                           options=["-p", PASSWORD, "--encrypt-headers"]),
}


@table("silent.clean", CLEAN_RUNS)
def clean_run(ctx, row):
    exe, payload = basic_installer(ctx, options=row.get("options", []))
    dest = ctx.work / row.get("folder", "dest")
    if "raw" in row:
        code = ctx.finish_raw(ctx.start_raw(row["raw"](exe, dest)))
    else:
        code = ctx.run(exe, *row["switches"](dest))
    assert code == 0, f"exit code {code}"
    check_tree(dest, payload)


@case("silent.damaged_data_exits_3")
def damaged_data(ctx):
    exe, payload = basic_installer(ctx, options=["-m", "0"])
    damage_stored(exe, b"Line 200: the quick brown fox")
    dest = ctx.work / "dest"
    process = ctx.start(exe, "-s", dest_switch(dest))
    log = close_after_errors(ctx, SOME_DAMAGED)
    assert CRC_FAILED in log and "guide.txt" in log, log
    assert ctx.finish(process) == 3
    # Everything else is still installed.
    assert (dest / "readme.txt").read_bytes() == payload.entries["readme.txt"].data


@case("silent.file_not_created_exits_9")
def file_not_created(ctx):
    # A folder where the payload has a file: the file cannot be created.
    exe, payload = basic_installer(ctx, script="Overwrite=1\n")
    dest = ctx.work / "dest"
    (dest / "readme.txt" / "in the way").mkdir(parents=True)
    process = ctx.start(exe, "-s", dest_switch(dest))
    log = close_after_errors(ctx, SOME_NOT_CREATED)
    assert CANNOT_CREATE in log and "readme.txt" in log, log
    assert ctx.finish(process) == 9
    assert (dest / "readme.txt").is_dir()
    assert (dest / "docs" / "guide.txt").read_bytes() == payload.entries["docs"].entries["guide.txt"].data


@case("silent.inaccessible_destination_exits_1")
def inaccessible_destination(ctx):
    # -el: a copy that was already handed over reports instead of handing
    # over once more.
    exe, _ = basic_installer(ctx)
    with bind_mount(ctx.work / "ro-source", ctx.work / "readonly") as readonly:
        dest = readonly / "app"
        process = ctx.start(exe, "-s", "-el", dest_switch(dest))
        text = message_text(ctx, ERROR)
        assert NOT_ACCESSIBLE in text and f'"{winpath(dest)}"' in text, text
        ctx.drv.click(ERROR, IDOK)
        assert ctx.finish(process) == 1
        assert not dest.exists()


@case("silent.cancel_exits_255")
def cancel(ctx):
    exe, _ = basic_installer(ctx)
    dest = ctx.work / "dest"
    process = ctx.start(exe, dest_switch(dest))
    # The intro text waits for the browser control first (10 s under Wine).
    ctx.drv.wait(ctx.title, timeout=40)
    ctx.drv.click(ctx.title, 2)
    assert ctx.finish(process) == 255
    assert not dest.exists() or listing(dest) == []
