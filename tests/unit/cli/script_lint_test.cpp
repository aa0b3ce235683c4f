// jox lint's checks on scripts: each case a script (and, for the checks
// against it, a payload) and the warnings it must give, by line and id.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/script_lint.h"

namespace {

using Expected = std::vector<std::pair<int, std::string>>;

// The name fills the first two fields of each entry and the other three get fixed values, so
// entries differ by name alone. No entry is added for a folder such as bin.
std::vector<PayloadEntry> payload(const std::vector<std::string>& names) {
  std::vector<PayloadEntry> entries;
  for (const std::string& n : names) entries.push_back({n, n, 1, false, false});
  return entries;
}

// Lints a script and keeps only the line and id of each warning, in the order lintScript gives
// them. The result is compared as a vector, so order and repeats count as well as content. Null
// entries leave the index null, which is how the tests ask for a lint without a payload.
Expected found(const std::string& script, const std::vector<PayloadEntry>* entries) {
  Expected result;
  // Declared outside the if because lintScript gets a bare pointer to it, so the index has to live
  // through the whole loop.
  std::unique_ptr<PayloadIndex> index;
  if (entries) index = std::make_unique<PayloadIndex>(*entries);
  for (const LintWarning& w : lintScript(script, index.get())) {
    // The wording of a message is not pinned down, only that there is one; texts can be reworded
    // without touching the tables.
    EXPECT_FALSE(w.message.empty()) << w.id;
    result.push_back({w.line, w.id});
  }
  return result;
}

TEST(ScriptLint, ScriptOnItsOwn) {
  struct Case {
    const char* name;
    // A std::string rather than a char pointer, because the last case builds its script by joining
    // on 1014 letters.
    std::string script;
    Expected warnings;
  };
  // Several cases mix lines that must warn with lines that must not. In the Delete masks, * and
  // *.* are reported but cache\* and *.tmp are not. For Shortcut, D,app.exe,,,,,extra splits into
  // seven fields and is reported, while the line with "My, Tools" has six because its quoted comma
  // does not split, and passes.
  const Case cases[] = {
      {"clean", "Title=Demo\r\nPath=Demo\r\nSilent=1\r\nOverwrite=1\r\nSetup=app.exe /x\r\n", {}},
      {"free text and comments are not commands", "; a comment = with an equals sign\nsome words\n#x=1\n", {}},
      {"blank before the name", "Title=Demo\n Path=Demo\n", {{2, "blank-in-name"}}},
      {"blank before the equals sign", "Path =Demo\n\tSetup=x\n", {{1, "blank-in-name"}, {2, "blank-in-name"}}},
      {"blank after a command without a value", "SavePath \n", {{1, "blank-in-name"}}},
      {"lower case still names a command", "path=Demo\nSILENT=1\n", {}},
      {"unknown command with a value", "Titel=Demo\nColour=red\n", {{1, "unknown-command"}, {2, "unknown-command"}}},
      {"misspelt command without a value", "SavePth\nReadme\n", {{1, "unknown-command"}}},
      {"text block closed", "Text\n{\nline one\nColour=red\n}\nTitle=x\n", {}},
      {"text block without a closing brace", "Title=x\nText\n{\nline one\n", {{2, "unclosed-block"}}},
      {"license block without any brace", "License=Terms\nyou agree\n", {{1, "unclosed-block"}}},
      {"opening brace after a blank line", "Text\n\n{\nline\n}\n", {{1, "brace-not-next"}}},
      {"command inside a block acts", "Text\n{\nSilent=1\n}\n", {{3, "command-in-block"}}},
      {"a Text command in a block opens no block of its own", "Text\n{\nText\nabc\n}\n", {{3, "command-in-block"}}},
      {"two License blocks", "License\n{\na\n}\nLicense\n{\nb\n}\n", {{1, "license-replaced"}}},
      {"Delete reaching outside", "Delete=..\\other\\*.dll\nDelete=sub\\..\\..\\x\n",
       {{1, "delete-outside"}, {2, "delete-outside"}}},
      {"Delete written as an absolute path", "Delete=C:\\Windows\\x.dll\nDelete=\\x.tmp\n",
       {{1, "delete-outside"}, {2, "delete-outside"}}},
      {"Delete matching everything", "Delete=*\nDelete=*.*\nDelete=cache\\*\nDelete=*.tmp\n",
       {{1, "delete-everything"}, {2, "delete-everything"}}},
      {"Delete without a mask", "Delete=\n", {{1, "delete-empty"}}},
      {"Shortcut fields", "Shortcut=D,app.exe\nShortcut=D,app.exe,,,,,extra\nShortcut=P\nShortcut=\"D\",\"\"\n",
       {{2, "shortcut-fields"}, {3, "shortcut-fields"}, {4, "shortcut-fields"}}},
      {"a quoted comma is one field", "Shortcut=D,app.exe,\"My, Tools\",d,App,icon.ico\n", {}},
      {"Silent after Silent=1", "Silent=1\nSilent=0\nSilent=1\n", {{2, "silent-never"}}},
      {"Silent replaced before it is read", "Silent=2\nTitle=x\nSilent=0\n", {{1, "silent-never"}}},
      {"TempMode reads the Silent before it", "Silent=0\nTempMode\nSilent=0\n", {}},
      {"Setup without a program", "Setup=\nPresetup=\n", {{1, "program-empty"}, {2, "program-empty"}}},
      {"Setup too long to run", "Setup=" + std::string(1014, 'a') + "\n", {{1, "program-too-long"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(found(c.script, nullptr), c.warnings);
  }
}

TEST(ScriptLint, AgainstThePayload) {
  // The last Shortcut case names bin, which is no entry here; it must be found through the path
  // bin\tool.exe.
  const std::vector<PayloadEntry> entries = payload({"app.exe", "bin\\tool.exe", "readme.txt", "pre.exe"});
  struct Case {
    const char* name;
    const char* script;
    Expected warnings;
  };
  // Presetup=pre has to match pre.exe without its extension, otherwise it would be reported as
  // missing from the payload. The last case expects two warnings for one line, in this order.
  const Case cases[] = {
      {"programs in the payload", "Setup=app.exe /s\nSetup=\"bin\\tool.exe\" -v\nSetup=readme.txt\n", {}},
      {"system programs and variables are not looked for", "Setup=%windir%\\notepad.exe x\nSetup=C:\\x.exe\n", {}},
      {"Setup not in the payload", "Setup=install.exe\nSetup=bin\\other.exe /q\n",
       {{1, "program-not-in-payload"}, {2, "program-not-in-payload"}}},
      // Presetup runs before extraction: the payload is not there yet.
      {"Presetup from the payload", "Presetup=pre.exe\nPresetup=pre\n",
       {{1, "presetup-before-extraction"}, {2, "presetup-before-extraction"}}},
      {"Presetup from nowhere", "Presetup=missing.exe\n", {{1, "program-not-in-payload"}}},
      {"Shortcut targets", "Shortcut=D,app.exe /quiet\nShortcut=P,bin\\tool.exe,Tools\nShortcut=D,gone.exe\n",
       {{3, "shortcut-target-missing"}}},
      {"folders of the payload count", "Shortcut=D,bin\n", {}},
      {"a block line with a program still acts", "Text\n{\nSetup=missing.exe\n}\n",
       {{3, "command-in-block"}, {3, "program-not-in-payload"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both runs use the same script: first with the index built from entries, then below with
    // none.
    EXPECT_EQ(found(c.script, &entries), c.warnings);
    // Without the payload only what the script shows by itself is checked.
    for (const auto& [line, id] : found(c.script, nullptr)) {
      // These three ids need a payload to compare with. Other warnings, such as command-in-block
      // in the last case, may still appear here.
      EXPECT_NE(id, "program-not-in-payload");
      EXPECT_NE(id, "presetup-before-extraction");
      EXPECT_NE(id, "shortcut-target-missing");
    }
  }
}

TEST(ScriptLint, LineNumbersFollowEveryLineEnd) {
  // CR LF, a lone CR and a lone LF each end one line; the byte after a lone
  // CR is taken as its LF, so the next line loses its first letter.
  EXPECT_EQ(found("Title=a\r\nTitle=b\rTitle=c\n Path=x\n", nullptr),
            (Expected{{2, "lone-cr"}, {3, "unknown-command"}, {4, "blank-in-name"}}));
}

TEST(ScriptLint, VeryManyWarningsAreCountedNotKept) {
  std::string script;
  // Each line gives one warning, so the script produces exactly five more than the limit.
  for (size_t i = 0; i < kLintLimit + 5; ++i) script += "Titel=x\n";
  size_t omitted = 0;
  std::vector<LintWarning> warnings = lintScript(script, nullptr, &omitted);
  EXPECT_EQ(warnings.size(), kLintLimit);
  EXPECT_EQ(omitted, 5u);
  // The line of the last kept warning shows which ones survive: the first kLintLimit in script
  // order, with the five at the end only counted.
  EXPECT_EQ(warnings.back().line, int(kLintLimit));
}

}  // namespace
