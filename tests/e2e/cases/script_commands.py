"""The commands of the install script, each seen in what the installer does."""
import shutil

from harness.files import File, Folder, check_tree, damage_stored, make_installer, standard_payload, write_tree
from harness.registry import case, table
from harness.texts import (DEST_BOX, IDNO, IDOK, IDYES, LICENSE_TEXT, REPLACE, REPLACE_YES, SOME_DAMAGED, START_CAPTION,
                           TEXT_AREA)
from harness.wine import winpath

from .common import basic_installer, close_after_errors, dest_switch, message_text

# --- Path --------------------------------------------------------------------

# Each row: the Path line (a function of the case's work folder, as a Windows
# path), environment variables, extra switches, and where the payload must
# land (a function of the context).
PATHS = {
    "program_files": dict(line=lambda ctx, w: "Path=E2E-path-程序", where=lambda ctx: ctx.drive_c / "Program Files" / "E2E-path-程序"),
    "relative": dict(line=lambda ctx, w: r"Path=.\rel dir", where=lambda ctx: ctx.work / "cwd" / "rel dir"),
    "drive": dict(line=lambda ctx, w: f"Path={w}\\abs", where=lambda ctx: ctx.work / "abs"),
    "quoted": dict(line=lambda ctx, w: f'Path="{w}\\quoted dir"', where=lambda ctx: ctx.work / "quoted dir"),
    "root_of_current_drive": dict(line=lambda ctx, w: f"Path={w[2:]}\\rooted", where=lambda ctx: ctx.work / "rooted"),
    "environment_variable": dict(line=lambda ctx, w: r"Path=%E2E_BASE%\from env", env=lambda ctx, w: {"E2E_BASE": w},
                                 where=lambda ctx: ctx.work / "from env"),
    "lower_case_name": dict(line=lambda ctx, w: f"path={w}\\lower", where=lambda ctx: ctx.work / "lower"),
    # A blank before "=" makes the line name no command: the current folder stays.
    "blank_before_equals_is_no_command": dict(line=lambda ctx, w: f"Path ={w}\\never", where=lambda ctx: ctx.work / "cwd"),
    "dash_d_wins": dict(line=lambda ctx, w: f"Path={w}\\never", switches=lambda ctx: [dest_switch(ctx.work / "from d")],
                        where=lambda ctx: ctx.work / "from d"),
}


@table("script.path", PATHS)
def path_command(ctx, row):
    w = winpath(ctx.work)
    exe, payload = basic_installer(ctx, script=row["line"](ctx, w) + "\n")
    where = row["where"](ctx)
    if where.exists():
        shutil.rmtree(where)
    (ctx.work / "cwd").mkdir(exist_ok=True)
    env = row["env"](ctx, w) if "env" in row else None
    switches = row["switches"](ctx) if "switches" in row else []
    try:
        assert ctx.run(exe, "-s", *switches, env=env, cwd=ctx.work / "cwd") == 0
        check_tree(where, payload)
        assert not (ctx.work / "never").exists()
    finally:
        if ctx.drive_c in where.parents:
            shutil.rmtree(where, ignore_errors=True)


# --- SavePath ------------------------------------------------------------------

SAVED_KEY = r"HKCU\Software\Quillo SFX"


@case("script.savepath_remembers_and_restores")
def savepath(ctx):
    first = ctx.work / "chosen"
    # ":" and "\" of the script's Path become "%" in the value's name;
    # SavePath after Path still counts (it acts in an earlier pass).
    script = f"Path={winpath(first)}\nSavePath\n"
    name = winpath(first).replace(":", "%").replace("\\", "%")
    ctx.reg("delete", SAVED_KEY, "/v", name, "/f")
    try:
        exe, payload = basic_installer(ctx, script=script)
        assert ctx.run(exe, "-s") == 0
        check_tree(first, payload)
        assert ctx.reg_value(SAVED_KEY, name) == winpath(first)

        # A remembered destination replaces the script's Path.
        remembered = ctx.work / "remembered"
        assert ctx.reg("add", SAVED_KEY, "/v", name, "/t", "REG_SZ", "/d", winpath(remembered), "/f")[0] == 0
        shutil.rmtree(first)
        assert ctx.run(exe, "-s") == 0
        check_tree(remembered, payload)
        assert not first.exists()
    finally:
        ctx.reg("delete", SAVED_KEY, "/v", name, "/f")


# --- Silent --------------------------------------------------------------------

LICENSE_BLOCK = "License={caption}\n{{\nE2E terms\n}}\n"

SILENT = {
    # Mode 1 never shows the licence dialog.
    "value_1_skips_license": dict(line="Silent=1", switches=[], license_shown=False),
    # No value: mode 2, the licence is asked, then installing starts by itself.
    "no_value_is_mode_2": dict(line="Silent", switches=[], license_shown=True),
    "letter_is_mode_2": dict(line="Silent=x", switches=[], license_shown=True),
    # A mode 1 from the command line is final.
    "after_dash_s_value_0_keeps_mode_1": dict(line="Silent=0", switches=["-s"], license_shown=False),
}


@table("script.silent", SILENT)
def silent_command(ctx, row):
    caption = f"E2E licence {ctx.name}"
    exe, payload = basic_installer(ctx, script=row["line"] + "\n" + LICENSE_BLOCK.format(caption=caption))
    dest = ctx.work / "dest"
    process = ctx.start(exe, *row["switches"], dest_switch(dest))
    if row["license_shown"]:
        # The licence text waits for the browser control (10 s under Wine).
        ctx.drv.wait(caption, timeout=40)
        ctx.drv.click(caption, IDOK)
    assert ctx.finish(process, timeout=60) == 0
    check_tree(dest, payload)


# --- Overwrite -----------------------------------------------------------------

# The destination holds an older, read-only readme.txt.
OVERWRITE = {
    "0_asks": dict(line="Overwrite=0", asks=True, replaced=True),
    "1_replaces": dict(line="Overwrite=1", asks=False, replaced=True),
    "no_value_replaces": dict(line="Overwrite", asks=False, replaced=True),
    "2_keeps": dict(line="Overwrite=2", asks=False, replaced=False),
}


@table("script.overwrite", OVERWRITE)
def overwrite_command(ctx, row):
    exe, payload = basic_installer(ctx, script=row["line"] + "\n")
    dest = ctx.work / "dest"
    old = File("older readme\r\n", readonly=True)
    write_tree(dest, Folder({"readme.txt": old}))
    process = ctx.start(exe, "-s", dest_switch(dest))
    if row["asks"]:
        ctx.drv.wait(REPLACE, timeout=20)
        ctx.drv.click(REPLACE, REPLACE_YES)
    assert ctx.finish(process, timeout=60) == 0
    if not row["replaced"]:
        payload.entries["readme.txt"] = old
    check_tree(dest, payload)


# --- Text and License ------------------------------------------------------------

TEXTS = """Text=第一段 intro
Text
{{
Block line one   
Block line two
}}
License={caption}
{{
许可条款第一行
Second line of the terms
}}
"""


@case("script.text_and_license_blocks", timeout=150)
def text_and_license(ctx):
    caption = f"E2E 许可协议 {ctx.name}"
    exe, payload = basic_installer(ctx, script=TEXTS.format(caption=caption))
    dest = ctx.work / "dest"
    process = ctx.start(exe, dest_switch(dest))
    # Under Wine the browser control never loads: each text appears in its
    # plain-text form after the viewer's 10-s wait.
    ctx.drv.wait(caption, timeout=40)
    terms = ctx.drv.wait_text(caption, LICENSE_TEXT, lambda t: "Second line" in t, what="licence text")
    assert "许可条款第一行" in terms and "Second line of the terms" in terms, terms
    ctx.shot("license-dialog")
    ctx.drv.click(caption, IDOK)
    ctx.drv.wait(ctx.title, timeout=40)
    # Two Text commands are joined by "<br>", a line break in the plain form;
    # the block's trailing blanks are gone.
    text = ctx.drv.wait_text(ctx.title, TEXT_AREA, lambda t: "Block line two" in t, what="script text")
    assert "第一段 intro\r\nBlock line one Block line two" in text, repr(text)
    ctx.shot("start-dialog")
    ctx.drv.click(ctx.title, IDOK)
    assert ctx.finish(process) == 0
    check_tree(dest, payload)


# --- TempMode ------------------------------------------------------------------


def temp_folders(ctx):
    return {p.name for p in ctx.temp_dir.glob("JoxSFX*") if p.name[6:].isdigit()}


@case("script.tempmode_installs_runs_and_removes", locks=["wine-temp"])
def tempmode(ctx):
    exe, payload = basic_installer(ctx, script="TempMode\nSetup=bin\\argdump.exe --from-setup\n",
                                   payload=standard_payload({"bin": Folder({"argdump.exe": File(ctx.argdump.read_bytes(), program=True)})}))
    taken = temp_folders(ctx)
    n = next(i for i in range(1000) if f"JoxSFX{i}" not in taken)
    made = [ctx.temp_dir / f"JoxSFX{n}", ctx.temp_dir / f"JoxSFX{n + 1}"]
    for folder in made:
        folder.mkdir(parents=True)
    env, record = ctx.argdump_env()
    try:
        assert ctx.run(exe, env=env) == 0
        runs = ctx.argdump_records(record)
        assert len(runs) == 1, runs
        # The first free name after the two taken ones; the Setup program ran
        # inside it, and the folder is gone afterwards.
        assert runs[0]["cwd"].endswith(f"\\JoxSFX{n + 2}"), runs[0]["cwd"]
        assert "readme.txt" in runs[0]["files"] and "docs" in runs[0]["files"], runs[0]["files"]
        assert not (ctx.temp_dir / f"JoxSFX{n + 2}").exists()
        assert all(folder.is_dir() for folder in made)
    finally:
        for folder in made:
            shutil.rmtree(folder, ignore_errors=True)


TEMP_QUESTIONS = {
    # question@caption, answered No: a cancellation, nothing installed.
    "at_sign_declined": dict(value="要继续安装吗?@{caption}", question="要继续安装吗?", answer=IDNO, code=255),
    # Comma-separated fields: the quoted question keeps its comma, and \n
    # starts a new line; answered Yes: installed.
    "fields_accepted": dict(value='"继续, 还是不?\\n第二行",{caption}', question="继续, 还是不?\n第二行",
                            answer=IDYES, code=0),
}


@table("script.tempmode_question", TEMP_QUESTIONS, locks=["wine-temp"])
def tempmode_question(ctx, row):
    caption = f"E2E 问题 {ctx.name}"
    marker = f"marker-{ctx.name}.txt"
    payload = standard_payload({marker: File(ctx.name)})
    exe, _ = basic_installer(ctx, script="TempMode=" + row["value"].format(caption=caption) + "\n", payload=payload)
    before = temp_folders(ctx)
    process = ctx.start(exe)
    text = message_text(ctx, caption)
    assert row["question"] in text, repr(text)
    ctx.drv.click(caption, row["answer"])
    assert ctx.finish(process) == row["code"]
    # Either way no temp folder is left behind, and a declined question
    # installed nothing.
    assert not any((ctx.temp_dir / f / marker).exists() for f in temp_folders(ctx) - before)


# --- Presetup and Setup ----------------------------------------------------------


def parameters(cmdline: str) -> str:
    """The parameters part of a command line, after the program."""
    if cmdline.startswith('"'):
        return cmdline[cmdline.index('"', 1) + 1:].strip()
    return cmdline.partition(" ")[2].strip()


def tools_payload(ctx):
    tool = File(ctx.argdump.read_bytes(), program=True)
    return standard_payload({"tools dir": Folder({"my tool.exe": tool}), "bin": Folder({"argdump.exe": tool})})


# Each row: the Setup line, extra switches, the parameters the Presetup and
# the Setup programs must get.
SETUPS = {
    "quoted_program_with_blanks": dict(setup='Setup="tools dir\\my tool.exe" /a b', switches=[],
                                       pre="--pre", post="/a b", program="tools dir\\my tool.exe"),
    "slash_after_program": dict(setup="Setup=bin\\argdump.exe/quiet", switches=[], pre="--pre", post="/quiet",
                                program="bin\\argdump.exe"),
    "sp_replaces_parameters": dict(setup='Setup="tools dir\\my tool.exe" /a b', switches=["-sp--given x"],
                                   pre="--given x", post="--given x", program="tools dir\\my tool.exe"),
}


@table("script.presetup_setup", SETUPS)
def presetup_and_setup(ctx, row):
    pre = ctx.work / "pre.exe"
    shutil.copy(ctx.argdump, pre)
    script = f"Presetup={winpath(pre)} --pre\n{row['setup']}\n"
    exe, payload = basic_installer(ctx, script=script, payload=tools_payload(ctx))
    dest = ctx.work / "dest"
    env, record = ctx.argdump_env()
    assert ctx.run(exe, "-s", dest_switch(dest), *row["switches"], env=env) == 0
    check_tree(dest, payload)
    # Setup does not wait: its record may come after the installer ended.
    runs = ctx.argdump_records(record, wait=15, count=2)
    assert len(runs) == 2, runs
    before, after = runs
    # Presetup runs first, in the destination, before anything is extracted.
    assert before["exe"] == winpath(pre) and before["cwd"] == winpath(dest) and before["files"] == [], before
    assert parameters(before["cmdline"]) == row["pre"], before["cmdline"]
    assert after["exe"] == winpath(dest) + "\\" + row["program"], after
    assert parameters(after["cmdline"]) == row["post"], after["cmdline"]
    assert after["sfxname"] == winpath(exe), after
    assert "-s" in after["sfxcmd"], after


@case("script.setup_skipped_after_errors")
def setup_skipped(ctx):
    exe, _ = basic_installer(ctx, script="Setup=bin\\argdump.exe\n", payload=tools_payload(ctx), options=["-m", "0"])
    damage_stored(exe, b"Line 200: the quick brown fox")
    env, record = ctx.argdump_env()
    process = ctx.start(exe, "-s", dest_switch(ctx.work / "dest"), env=env)
    close_after_errors(ctx, SOME_DAMAGED)
    assert ctx.finish(process) == 3
    assert ctx.argdump_records(record, wait=3) == []


# --- Delete --------------------------------------------------------------------


@case("script.delete_masks_read_only_files_and_folders")
def delete_command(ctx):
    payload = standard_payload({"fresh.tmp": File("installed after the deletion")})
    exe, _ = basic_installer(ctx, script="Delete=*.tmp\nDelete=old\nDelete=logs\\*.log\n", payload=payload)
    dest = ctx.work / "dest"
    write_tree(dest, Folder({
        "a.tmp": File("a"), "b.tmp": File("b", readonly=True), "keep.txt": File("keep"),
        "old": Folder({"inner.txt": File("x"), "deeper": Folder({"y.txt": File("y", readonly=True)})}),
        "logs": Folder({"x.log": File("x"), "y.txt": File("y")}),
    }))
    assert ctx.run(exe, "-s", dest_switch(dest)) == 0
    check_tree(dest, payload, exact=False)
    for gone in ("a.tmp", "b.tmp", "old", "logs/x.log"):
        assert not (dest / gone).exists(), f"{gone} is still there"
    for kept in ("keep.txt", "logs/y.txt", "fresh.tmp"):
        assert (dest / kept).exists(), f"{kept} was deleted"


# --- Shortcut --------------------------------------------------------------------


@case("script.shortcut_kinds_and_names")
def shortcut_command(ctx):
    tag = "e2e-lnk"
    lines = [
        # Desktop, link named after the target.
        f"Shortcut=D, bin\\{tag}.exe",
        # Programs menu, a subfolder, a description, a link name; the target
        # is the part before the blank that names an existing file.
        f"Shortcut=P, tools dir\\my tool.exe /quiet, {tag} 工具组, 我的描述, 工具",
        # Start menu, quoted target with arguments; ".LNK" gets no second extension.
        f'Shortcut=S, "tools dir\\my tool.exe" -x 1, , , {tag}.LNK',
        # Startup folder; any other extension gets ".lnk" appended.
        f"Shortcut=T, bin\\{tag}.exe, , , {tag}.txt",
    ]
    tool = File(ctx.argdump.read_bytes(), program=True)
    payload = standard_payload({"tools dir": Folder({"my tool.exe": tool}), "bin": Folder({f"{tag}.exe": tool})})
    links = {
        ctx.shell_folder("desktop") / f"{tag}.exe.lnk": dict(target=f"bin\\{tag}.exe"),
        ctx.shell_folder("programs") / f"{tag} 工具组" / "工具.lnk": dict(target="tools dir\\my tool.exe",
                                                                   args="/quiet", description="我的描述"),
        ctx.shell_folder("startmenu") / f"{tag}.LNK": dict(target="tools dir\\my tool.exe", args="-x 1"),
        ctx.shell_folder("startup") / f"{tag}.txt.lnk": dict(target=f"bin\\{tag}.exe"),
    }
    for link in links:
        link.unlink(missing_ok=True)
    shutil.rmtree(ctx.shell_folder("programs") / f"{tag} 工具组", ignore_errors=True)
    exe, _ = basic_installer(ctx, script="\n".join(lines) + "\n", payload=payload)
    dest = ctx.work / "dest"
    try:
        assert ctx.run(exe, "-s", dest_switch(dest)) == 0
        check_tree(dest, payload)
        for link, want in links.items():
            assert link.is_file(), f"no link {link}"
            data = link.read_bytes()
            for key, text in want.items():
                full = winpath(dest) + "\\" + text if key == "target" else text
                assert full.encode("utf-16-le") in data or full.encode("gbk") in data, f"{link.name}: no {key} {full!r}"
        assert not (ctx.shell_folder("startmenu") / f"{tag}.LNK.lnk").exists()
    finally:
        for link in links:
            link.unlink(missing_ok=True)
        shutil.rmtree(ctx.shell_folder("programs") / f"{tag} 工具组", ignore_errors=True)


# --- No script ------------------------------------------------------------------


@case("script.none_shows_the_intro_and_installs_on_click")
def no_script(ctx):
    # Without a comment the dialog keeps the template's caption, shows the
    # intro text (kMsgIntroStart to kMsgIntroEnd, plain under Wine) and asks no licence.
    payload = standard_payload()
    exe = make_installer(ctx, "setup", payload, script=None)
    dest = ctx.work / "dest"
    ctx.drv.of = START_CAPTION
    process = ctx.start(exe, dest_switch(dest))
    ctx.drv.wait(START_CAPTION, timeout=40)
    intro = ctx.drv.wait_text(START_CAPTION, TEXT_AREA, lambda t: "开始解压" in t, what="intro text")
    assert "单击 安装 按钮开始解压" in intro and "<" not in intro, repr(intro)
    assert ctx.drv.get(START_CAPTION, DEST_BOX) == winpath(dest)
    ctx.drv.click(START_CAPTION, IDOK)
    assert ctx.finish(process) == 0
    check_tree(dest, payload)
