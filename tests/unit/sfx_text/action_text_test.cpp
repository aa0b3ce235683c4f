// The text side of the script's actions: program commands, Shortcut targets
// and link names, the destination a Path value proposes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "sfx/action_text.h"
#include "sfx/script_text.h"
#include "platform/strings.h"

namespace {

// The last column is what remains readable in the command buffer after the split has written its
// terminator into it.
struct SplitCase {
  const char* command;
  const char* program;
  const char* params;  // null: none
  const char* asWritten;
};

TEST(ProgramCommand, SplitTable) {
  // Without quotes the program ends at the first blank or slash. One blank is dropped, so two
  // blanks leave " -a -b", while a slash stays part of the parameters. After a closing quote
  // everything is kept, the blank too. A quote that is never closed takes the whole text as the
  // program.
  const SplitCase cases[] = {
      {"setup.exe", "setup.exe", nullptr, "setup.exe"},
      {"setup.exe /S", "setup.exe", "/S", "setup.exe"},
      {"setup.exe/S", "setup.exe", "/S", "setup.exe"},
      {"setup.exe  -a -b", "setup.exe", " -a -b", "setup.exe"},
      {"\"C:\\Program Files\\App\\setup.exe\" /S /D=x",
       "C:\\Program Files\\App\\setup.exe", " /S /D=x", "\"C:\\Program Files\\App\\setup.exe"},
      {"\"C:\\with blank\\a.exe\"", "C:\\with blank\\a.exe", "", "\"C:\\with blank\\a.exe"},
      {"\"C:\\unclosed quote\\a.exe /x", "C:\\unclosed quote\\a.exe /x", nullptr,
       "\"C:\\unclosed quote\\a.exe /x"},
      {"/leading", "/leading", nullptr, "/leading"},
      {"readme.txt", "readme.txt", nullptr, "readme.txt"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.command);
    // The split writes into the text it is given, so each case works on its own copy and not on
    // the literal.
    std::string text = c.command;
    // For "setup.exe/S" the terminator takes the place of the slash, so "/S" can no longer be read
    // from the text itself; this second buffer gives it room.
    char moved[kSfxPathSize];
    ProgramCommand split = splitProgramCommand(text.data(), moved);
    EXPECT_STREQ(split.program, c.program);
    // Null and empty differ: "setup.exe" alone gives null, but a closed quoted name with nothing
    // after it gives an empty text.
    if (c.params) {
      ASSERT_NE(split.params, nullptr);
      EXPECT_STREQ(split.params, c.params);
    } else {
      EXPECT_EQ(split.params, nullptr);
    }
    // The cut is set even when there are no parameters; it then points at a terminator all the
    // same.
    ASSERT_NE(split.cut, nullptr);
    EXPECT_EQ(*split.cut, 0);
    EXPECT_STREQ(text.c_str(), c.asWritten);
  }
}

TEST(ProgramCommand, VerbAndPauseByExtension) {
  struct Case {
    const char* program;
    const char* verb;  // null: the default verb
    unsigned tempSetup, tempPresetup, setup, presetup;
  };
  // An .exe gets no pause and the default verb, in upper case too. All other names here get a
  // pause, and .inf also gets its own verb. In "dir.exe\notes" the .exe belongs to a folder, so
  // the name counts as having no extension.
  const Case cases[] = {
      {"setup.exe", nullptr, 0, 0, 0, 0},
      {"C:\\App\\SETUP.EXE", nullptr, 0, 0, 0, 0},
      {"driver.inf", "Install", 7000, 200, 1000, 200},
      {"C:\\Drv\\Driver.INF", "Install", 7000, 200, 1000, 200},
      {"readme.txt", nullptr, 7000, 200, 1000, 200},
      {"tool", nullptr, 7000, 200, 1000, 200},
      {"dir.exe\\notes", nullptr, 7000, 200, 1000, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const char* verb = programVerb(c.program);
    if (c.verb) {
      ASSERT_NE(verb, nullptr);
      EXPECT_STREQ(verb, c.verb);
    } else {
      EXPECT_EQ(verb, nullptr);
    }
    // The second argument chooses between the temp columns and the plain ones, the third between
    // presetup and setup. A presetup pause is 200 in both modes, a setup pause 7000 or 1000.
    EXPECT_EQ(documentPauseMs(c.program, true, false), c.tempSetup);
    EXPECT_EQ(documentPauseMs(c.program, true, true), c.tempPresetup);
    EXPECT_EQ(documentPauseMs(c.program, false, false), c.setup);
    EXPECT_EQ(documentPauseMs(c.program, false, true), c.presetup);
  }
}

TEST(ShortcutLinkName, Table) {
  struct Case {
    const char* folder;
    const char* subfolder;
    const char* linkName;
    const char* targetField;
    const char* link;
    const char* notify;
  };
  // An empty link name falls back to the target field, and only the part after the last backslash
  // counts: "bin\tool.exe" gives "tool.exe.lnk". The ending is added unless it is there in either
  // case, so "App.LNK" stays as it is. The notify folder ends in exactly one backslash, whether or
  // not the folder came with one.
  const Case cases[] = {
      {"C:\\Desk", "", "", "app.exe", "C:\\Desk\\app.exe.lnk", "C:\\Desk\\"},
      {"C:\\Progs\\", "My Tools", "App", "app.exe", "C:\\Progs\\My Tools\\App.lnk",
       "C:\\Progs\\My Tools\\"},
      {"C:\\Progs", "", "App.LNK", "app.exe", "C:\\Progs\\App.LNK", "C:\\Progs\\"},
      {"C:\\Progs", "", "", "bin\\tool.exe", "C:\\Progs\\tool.exe.lnk", "C:\\Progs\\"},
      {"C:\\Progs", "", "sub\\Named.txt", "x", "C:\\Progs\\Named.txt.lnk", "C:\\Progs\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    char link[kSfxPathSize];
    char notify[kSfxPathSize];
    ASSERT_TRUE(buildLinkName(c.folder, c.subfolder, c.linkName, c.targetField, link, notify));
    EXPECT_STREQ(link, c.link);
    EXPECT_STREQ(notify, c.notify);
  }
  char link[kSfxPathSize];
  char notify[kSfxPathSize];
  // A name too long for the buffer makes the call fail; a shortened link name is not accepted.
  std::string huge(1100, 'n');
  EXPECT_FALSE(buildLinkName("C:\\Progs", "", huge.c_str(), "x", link, notify));
}

// Letters count in either case. Startup goes by T because S already means the start menu, and an
// empty or unknown letter falls back to the desktop.
TEST(ShortcutFields, KindByFirstLetter) {
  EXPECT_EQ(shortcutKindOf("P"), ShortcutKind::Programs);
  EXPECT_EQ(shortcutKindOf("programs"), ShortcutKind::Programs);
  EXPECT_EQ(shortcutKindOf("s"), ShortcutKind::StartMenu);
  EXPECT_EQ(shortcutKindOf("T"), ShortcutKind::Startup);
  EXPECT_EQ(shortcutKindOf("D"), ShortcutKind::Desktop);
  EXPECT_EQ(shortcutKindOf(""), ShortcutKind::Desktop);
  EXPECT_EQ(shortcutKindOf("X"), ShortcutKind::Desktop);
}

// The names of an imagined destination, asked through the callback.
bool inNames(const char* name, void* context) {
  return static_cast<const std::set<std::string>*>(context)->count(name) != 0;
}

TEST(ShortcutFields, TargetAgainstTheNamesAtHand) {
  std::set<std::string> names = {"app.exe", "My App.exe", "bin\\tool.exe"};
  struct Case {
    const char* field;
    const char* target;
    const char* arguments;
  };
  // Names at hand decide where the target ends: "My App.exe" exists as a whole, so its blank does
  // not split it. Unquoted targets lose all blanks before the arguments, quoted ones keep them.
  const Case cases[] = {
      {"app.exe", "app.exe", ""},
      {"app.exe /quiet", "app.exe", "/quiet"},
      {"app.exe/quiet", "app.exe", "/quiet"},
      {"app.exe   -a -b", "app.exe", "-a -b"},
      {"bin\\tool.exe -v", "bin\\tool.exe", "-v"},
      {"\"My App.exe\" -x \"y\"", "My App.exe", " -x \"y\""},
      {"My App.exe", "My App.exe", ""},
      // Nothing of it exists: the whole field is the target.
      {"missing.exe -x", "missing.exe -x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    char target[kSfxPathSize];
    char arguments[kSfxPathSize];
    // The set travels as an untyped pointer, and inNames casts it back to the same type; the two
    // have to change together.
    splitShortcutTarget(c.field, target, arguments, inNames, &names);
    EXPECT_STREQ(target, c.target);
    EXPECT_STREQ(arguments, c.arguments);
  }
}

// A fixed folder keeps the expected paths the same on every machine.
void programFilesHere(char* folder) { copyTerminated(folder, "C:\\Programs", kSfxPathSize); }
// An empty folder is how the callback reports that there is none.
void programFilesUnknown(char* folder) { folder[0] = 0; }

TEST(PathValue, DestinationRules) {
  struct Case {
    const char* value;
    const char* path;
  };
  // A plain relative value goes below Program Files. A leading ".\" is removed and keeps the rest
  // out of it, and a drive or a leading backslash leaves the value alone. Quotes come off before
  // this choice, so "Vendor\App" in quotes is still relative. Percent names are not expanded at
  // this step.
  const Case cases[] = {
      {"Tools", "C:\\Programs\\Tools"},
      {".\\Tools", "Tools"},
      {"C:\\Tools", "C:\\Tools"},
      {"\\Tools", "\\Tools"},
      {"\"C:\\My Tools\"", "C:\\My Tools"},
      {"\"Vendor\\App\"", "C:\\Programs\\Vendor\\App"},
      {"%APPDATA%\\App", "C:\\Programs\\%APPDATA%\\App"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    char path[kSfxPathSize];
    ASSERT_TRUE(scriptPathDestination(c.value, programFilesHere, path));
    EXPECT_STREQ(path, c.path);
  }
  char path[kSfxPathSize];
  // Without a Program Files folder the folder stays relative.
  ASSERT_TRUE(scriptPathDestination("Tools", programFilesUnknown, path));
  EXPECT_STREQ(path, "Tools");
  // As many bytes as the buffer holds leave no room for the terminator, so this is the shortest
  // value that must fail.
  std::string overlong(kSfxPathSize, 'a');
  EXPECT_FALSE(scriptPathDestination(overlong.c_str(), programFilesHere, path));
}

}  // namespace
