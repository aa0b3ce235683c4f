// jox inspect and jox lint as users run them: an installer made here with
// jox sfx, its plan as text and as JSON, field by field; lint's exit codes;
// the warnings of jox sfx, which leave the installer as it is; damaged and
// unreadable installers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "jox_runner.h"
#include "support/fake_module.h"
#include "support/temp_dir.h"

namespace {

class JoxPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built";
    dir.write("payload/readme.txt", "read me\n");
    dir.write("payload/bin/tool.exe", std::string(5000, 'x'));
    dir.write("payload/old.tmp", "");
    // A stand-in module with the manifest's execution level.
    FakeModuleOptions module;
    module.tail = "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>";
    module.tail.resize(4096, '\0');
    dir.write("module.exe", fakeModuleImage(module));
    // 56f78aec: the start dialog's own caption.
    dir.write("en.txt", "***messages** English\r\n50a17ae8=\"LTR\"\r\n56f78aec=\"My App Setup\"\r\n");
  }

  JoxResult jox(const std::vector<std::string>& args) { return runJox(dir.native().string(), args); }

  // An installer of the payload with this script.
  void makeInstaller(const std::string& script, const std::string& name = "setup.exe") {
    dir.write("setup.txt", script);
    JoxResult sfx = jox({"sfx", "-o", name, "--module", "module.exe", "--messages", "en.txt", "--script", "setup.txt",
                         "-m0", "payload/"});
    ASSERT_EQ(sfx.exitCode, 0) << sfx.err;
  }

  static void expectField(const std::string& json, const std::string& field) {
    EXPECT_NE(json.find(field), std::string::npos) << field << "\nin " << json;
  }

  TempDir dir;
};

const char kScript[] =
    "Title=Demo App\r\n"
    "Path=Demo\r\n"
    "License=Terms\r\n"
    "{\r\n"
    "You agree.\r\n"
    "}\r\n"
    "TempMode=Install to a temporary folder?@Demo\r\n"
    "Overwrite=2\r\n"
    "Presetup=\"bin\\tool.exe\" /check\r\n"
    "Delete=*.tmp\r\n"
    "Shortcut=P,bin\\tool.exe /run,Demo Tools,The tool,Tool,\r\n"
    "Setup=readme.txt\r\n";

TEST_F(JoxPlanTest, PlanAsText) {
  makeInstaller(kScript);
  JoxResult r = jox({"inspect", "setup.exe"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* line : {
           "Title: \"Demo App\"\n",
           // TempMode's folder replaces the Path in the destination box.
           "Destination: %TEMP%\\JoxSFX<n> (a new folder below TEMP, removed after the installation)\n",
           "Start: installs at once with its dialog shown (silent mode 2)\n",
           "  license: \"Terms\", 12 bytes of text; declining cancels\n",
           "  temp-mode question (line 7): \"Install to a temporary folder?\" under \"Demo\"; no cancels\n",
           "  existing files: kept without asking\n",
           "Elevation: manifest asks for asInvoker; asked only when the destination cannot be written\n",
           "Messages: \"English\", 2 texts, left to right\n",
           // The closing quote becomes a blank, which the parameters keep.
           "  line 9: bin\\tool.exe with parameters \" /check\", waited for\n",
           "  line 10: *.tmp (from the payload: old.tmp)\n",
           "          5000  bin\\tool.exe\n",
           "        folder  bin\n",
           "  line 11: Programs menu\\Demo Tools\\Tool.lnk -> bin\\tool.exe /run, description \"The tool\"\n",
           "  line 12: readme.txt, waited for\n",
           "warning: line 9: Presetup runs before the files are extracted",
       })
    EXPECT_NE(r.out.find(consoleText(line)), std::string::npos) << line << "\nin\n" << r.out;
}

TEST_F(JoxPlanTest, PlanAsJson) {
  makeInstaller(kScript);
  JoxResult r = jox({"inspect", "--json", "setup.exe"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string& j = r.out;
  for (const char* field : {
           "\"installer\":\"setup.exe\"",
           "\"sfxOffset\":",
           "\"script\":true",
           "\"title\":\"Demo App\"",
           "\"destination\":{\"path\":\"%TEMP%\\\\JoxSFX<n>\",\"kind\":\"temp\",\"choices\":[\"%ProgramFiles%\\\\Demo\"],"
           "\"savePath\":false,\"editable\":false}",
           "\"silentMode\":2,\"dialogShown\":true,\"startsByItself\":true,\"tempMode\":true",
           "\"license\":{\"caption\":\"Terms\",\"text\":\"You agree.\\r\\n\"}",
           "\"tempQuestions\":[{\"line\":7,\"question\":\"Install to a temporary folder?\",\"caption\":\"Demo\"}]",
           "\"password\":false,\"replace\":\"skip\"",
           "\"elevation\":{\"executionLevel\":\"asInvoker\",\"atStart\":false,\"whenDestinationDenied\":true,"
           "\"likely\":false}",
           "\"messages\":{\"language\":\"English\",\"texts\":2,\"rightToLeft\":false}",
           "{\"name\":\"bin\\\\tool.exe\",\"directory\":false,\"size\":5000}",
           "{\"name\":\"bin\",\"directory\":true,\"size\":0}",
           "\"totalSize\":5008",
           "\"presetup\":[{\"line\":9,\"command\":\"\\\"bin\\\\tool.exe\\\" /check\",\"program\":\"bin\\\\tool.exe\","
           "\"parameters\":\" /check\",\"verb\":null,\"waits\":true,\"inPayload\":true}]",
           "\"delete\":[{\"line\":10,\"mask\":\"*.tmp\",\"payloadMatches\":[\"old.tmp\"],\"matchesListed\":true}]",
           "\"shortcuts\":[{\"line\":11,\"kind\":\"programs\",\"folder\":\"Programs menu\\\\Demo Tools\","
           "\"link\":\"Programs menu\\\\Demo Tools\\\\Tool.lnk\",\"target\":\"bin\\\\tool.exe\",\"arguments\":\"/run\","
           "\"description\":\"The tool\",\"icon\":\"\",\"targetInPayload\":true}]",
           // Temp mode waits for every program it starts.
           "\"setup\":[{\"line\":12,\"command\":\"readme.txt\",\"program\":\"readme.txt\",\"parameters\":null,"
           "\"verb\":null,\"waits\":true,\"inPayload\":true}]",
           "\"omitted\":0,\"warnings\":[{\"line\":9,\"id\":\"presetup-before-extraction\",",
           "\"omittedWarnings\":0}",
       })
    expectField(j, field);
}

TEST_F(JoxPlanTest, OneLanguagePerRun) {
  makeInstaller(kScript + std::string(" Path=x\r\n"));
  const std::map<std::string, std::string> chinese = {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
  JoxResult zh = runJox(dir.native().string(), {"inspect", "setup.exe"}, chinese);
  ASSERT_EQ(zh.exitCode, 0) << zh.err;
  EXPECT_NE(zh.out.find(consoleText("\xe7\x9b\xae\xe6\xa0\x87\xe6\x96\x87\xe4\xbb\xb6\xe5\xa4\xb9: ")), std::string::npos)
      << zh.out;  // the destination's heading
  EXPECT_NE(zh.out.find("[blank-in-name]"), std::string::npos) << zh.out;
  for (const char* english : {"Destination:", "Asks:", "warning:", "line 13"})
    EXPECT_EQ(zh.out.find(english), std::string::npos) << english << "\nin\n" << zh.out;
  JoxResult lint = runJox(dir.native().string(), {"lint", "setup.txt"}, chinese);
  EXPECT_EQ(lint.exitCode, 1);
  EXPECT_EQ(lint.out.find("warning"), std::string::npos) << lint.out;
  EXPECT_NE(lint.out.find("[blank-in-name]"), std::string::npos) << lint.out;
}

TEST_F(JoxPlanTest, WithoutAScriptAndWithSilentModeOne) {
  dir.write("bare.txt", "");
  ASSERT_EQ(jox({"sfx", "-o", "bare.exe", "--module", "module.exe", "-m0", "payload/"}).exitCode, 0);
  JoxResult bare = jox({"inspect", "--json", "bare.exe"});
  ASSERT_EQ(bare.exitCode, 0) << bare.err;
  expectField(bare.out, "\"script\":false,\"title\":null,");
  expectField(bare.out, "\"destination\":{\"path\":\"\",\"kind\":\"current\"");
  expectField(bare.out, "\"messages\":null");
  expectField(bare.out, "\"caption\":\"Quillo \xe8\x87\xaa\xe8\xa7\xa3\xe5\x8e\x8b\xe6\x96\x87\xe4\xbb\xb6\"");
  expectField(bare.out, "\"replace\":\"ask\"");

  // Silent=1 skips the license dialog; a drive root asks for elevation likely.
  makeInstaller("Silent=1\nPath=C:\\Demo\nLicense\n{\nterms\n}\nSetup=setup.inf\n", "quiet.exe");
  JoxResult quiet = jox({"inspect", "--json", "quiet.exe"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  // Without a Title the module's caption shows, as the block translates it.
  expectField(quiet.out, "\"title\":null,\"caption\":\"My App Setup\"");
  expectField(quiet.out, "\"path\":\"C:\\\\Demo\",\"kind\":\"absolute\"");
  expectField(quiet.out, "\"silentMode\":1,\"dialogShown\":false,\"startsByItself\":true");
  expectField(quiet.out, "\"license\":null");
  expectField(quiet.out, "\"likely\":true");
  expectField(quiet.out, "\"program\":\"setup.inf\",\"parameters\":null,\"verb\":\"Install\",\"waits\":false,"
                         "\"inPayload\":false");
  expectField(quiet.out, "\"id\":\"program-not-in-payload\"");
}

TEST_F(JoxPlanTest, DamagedAndUnreadableInstallers) {
  makeInstaller(kScript);
  std::string installer = dir.read("setup.exe");
  // A byte of the script's stored bytes flipped: the comment is damaged,
  // and no plan is made from what is left.
  size_t at = installer.find("Demo App", 4096);
  ASSERT_NE(at, std::string::npos);
  installer[at] ^= 0x20;
  dir.write("damaged.exe", installer);
  JoxResult damaged = jox({"inspect", "damaged.exe"});
  EXPECT_EQ(damaged.exitCode, 3) << damaged.out << damaged.err;
  EXPECT_EQ(damaged.out, "");
  EXPECT_FALSE(damaged.err.empty());
  EXPECT_EQ(jox({"lint", "damaged.exe"}).exitCode, 3);

  // Cut at a block boundary (its end block gone): what came after is not
  // known, so no plan either; a warning, as jox list gives.
  dir.write("cut.exe", dir.read("setup.exe").substr(0, installer.size() - 7));
  JoxResult cut = jox({"inspect", "cut.exe"});
  EXPECT_EQ(cut.exitCode, 1) << cut.err;
  EXPECT_EQ(cut.out, "");
  EXPECT_NE(cut.err.find("end block"), std::string::npos) << cut.err;

  EXPECT_EQ(jox({"inspect", "missing.exe"}).exitCode, 6);
  EXPECT_EQ(jox({"inspect", "module.exe"}).exitCode, 10);  // no archive in it
  JoxResult usage = jox({"inspect"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_NE(usage.err.find("usage: jox inspect INSTALLER"), std::string::npos) << usage.err;
}

TEST_F(JoxPlanTest, LintExitCodesAndSfxWarnings) {
  dir.write("clean.txt", "Title=Demo\nPath=Demo\n");
  JoxResult clean = jox({"lint", "clean.txt"});
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, "");

  const std::string script = "Title=Demo\n Path=Demo\nSetup=install.exe\n";
  dir.write("faulty.txt", script);
  JoxResult faulty = jox({"lint", "faulty.txt"});
  EXPECT_EQ(faulty.exitCode, 1);
  EXPECT_NE(faulty.out.find("faulty.txt:2: warning: "), std::string::npos) << faulty.out;
  EXPECT_NE(faulty.out.find("[blank-in-name]"), std::string::npos) << faulty.out;
  // The payload is unknown: a Setup program is not looked for.
  EXPECT_EQ(faulty.out.find("program-not-in-payload"), std::string::npos) << faulty.out;

  // jox sfx warns on stderr and builds the same installer with exit 0.
  dir.write("setup.txt", script);
  JoxResult sfx = jox({"sfx", "-o", "warned.exe", "--module", "module.exe", "--script", "setup.txt", "-m0",
                       "payload/"});
  EXPECT_EQ(sfx.exitCode, 0) << sfx.err;
  EXPECT_NE(sfx.err.find("setup.txt:2: warning: "), std::string::npos) << sfx.err;
  EXPECT_NE(sfx.err.find("setup.txt:3: warning: install.exe is not in the payload"), std::string::npos) << sfx.err;
  EXPECT_EQ(jox({"comment", "warned.exe"}).out, script);
  // In volumes too: the checks read the first one.
  JoxResult volumes = jox({"sfx", "-o", "vol.exe", "--module", "module.exe", "--script", "setup.txt", "-m0",
                           "--volume-size", "3k", "payload/"});
  EXPECT_EQ(volumes.exitCode, 0) << volumes.err;
  EXPECT_NE(volumes.err.find("setup.txt:3: warning: install.exe is not in the payload"), std::string::npos)
      << volumes.err;
  EXPECT_EQ(volumes.err.find("jox: cannot"), std::string::npos) << volumes.err;
  EXPECT_EQ(volumes.out.find("vol.part2.jox"), std::string::npos) << volumes.out;

  // lint of the installer checks its comment against its payload.
  JoxResult installer = jox({"lint", "warned.exe"});
  EXPECT_EQ(installer.exitCode, 1);
  EXPECT_NE(installer.out.find("warned.exe:3: warning: install.exe is not in the payload"), std::string::npos)
      << installer.out;

  EXPECT_EQ(jox({"lint", "nothing.txt"}).exitCode, 2);

  // A UTF-8 script is read as the installer will see it, in its code page.
  dir.write("utf8.txt", "Title=\xe6\xbc\x94\xe7\xa4\xba\nDelete=..\\\xe6\xbc\x94\xe7\xa4\xba\\*\n");
  JoxResult utf8 = jox({"lint", "utf8.txt"});
  EXPECT_EQ(utf8.exitCode, 1);
  EXPECT_NE(utf8.out.find(consoleText("utf8.txt:2: warning: the mask ..\\\xe6\xbc\x94\xe7\xa4\xba\\* reaches outside")),
            std::string::npos)
      << utf8.out;
}

}  // namespace
