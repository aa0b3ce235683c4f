// Which file jox sfx takes for the installer module: only a 32-bit Windows
// program with the module's marker, found from --module, JOX_SFX_MODULE,
// beside jox or in a build tree, in that order.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/sfx_module.h"
#include "jox_runner.h"
#include "support/fake_module.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Checks which files are accepted as the installer module, first on images in memory and then
// through the jox program. The image tests pass byte strings, built whole and then altered or cut,
// to moduleImageFault and compare the exact fault. The program tests write such images to a
// temporary folder, run jox sfx there, and look at the exit code, the message and the start of the
// installer. Since an installer begins with the module it was made from, a different tail on each
// fake module shows which one was picked.
ModuleFault faultOf(const std::string& image) {
  return moduleImageFault(std::span(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
}

// Starts from the default options and lets the caller alter a few of them, so each case shows only
// how it differs from a good module. The parameter is a plain function pointer, so the lambdas
// passed in cannot capture anything.
FakeModuleOptions with(void (*change)(FakeModuleOptions&)) {
  FakeModuleOptions o;
  change(o);
  return o;
}

TEST(ModuleImage, OnlyA32BitProgramWithTheMarkerIsTheModule) {
  std::string pointsAway = fakeModuleImage();
  // These four bytes of the DOS header hold the offset of the PE header. All ones put it far
  // beyond the end of this small image, so the check must compare the offset with the size before
  // reading there.
  pointsAway[0x3C] = pointsAway[0x3D] = pointsAway[0x3E] = pointsAway[0x3F] = '\xFF';
  std::string resourcesAway = fakeModuleImage();
  // The sum walks the PE layout: header at 0x40, 24 bytes of signature and file header, 96 bytes
  // of optional header before the data directories, 16 for the two 8-byte entries ahead of the
  // resource entry, and 3 to reach the top byte of its little-endian address. That is byte 203,
  // and 0x7F there makes the address at least 0x7F000000.
  resourcesAway[0x40 + 24 + 96 + 16 + 3] = '\x7F';  // the resource table's address, past every section
  struct Case {
    const char* what;
    std::string image;
    ModuleFault fault;
  };
  // Neighbouring cases pin down which fault wins. An image cut after 64 bytes is not a Windows
  // program yet, while one cut at 0x300 is known as one and reported as cut short. The 64-bit
  // header alone, without the 64-bit machine value, is enough for SixtyFourBit.
  const Case cases[] = {
      {"the module", fakeModuleImage(), ModuleFault::None},
      {"with an archive behind it",
       fakeModuleImage(with([](FakeModuleOptions& o) { o.tail = std::string(4096, 'x'); })), ModuleFault::None},
      {"text", "Title=Setup\r\n", ModuleFault::NotWindows},
      {"empty", "", ModuleFault::NotWindows},
      {"a DOS header only", fakeModuleImage().substr(0, 64), ModuleFault::NotWindows},
      {"cut in its resources", fakeModuleImage().substr(0, 0x300), ModuleFault::CutShort},
      {"its header beyond the end", pointsAway, ModuleFault::NotWindows},
      {"64-bit", fakeModuleImage(with([](FakeModuleOptions& o) { o.machine = 0x8664, o.pe32Plus = true; })),
       ModuleFault::SixtyFourBit},
      {"64-bit header only", fakeModuleImage(with([](FakeModuleOptions& o) { o.pe32Plus = true; })),
       ModuleFault::SixtyFourBit},
      {"ARM", fakeModuleImage(with([](FakeModuleOptions& o) { o.machine = 0x01C4; })), ModuleFault::OtherProcessor},
      {"a library", fakeModuleImage(with([](FakeModuleOptions& o) { o.library = true; })), ModuleFault::Library},
      {"another program", fakeModuleImage(with([](FakeModuleOptions& o) { o.markerId = 1; })), ModuleFault::NoMarker},
      {"another marker text",
       fakeModuleImage(with([](FakeModuleOptions& o) { o.markerText = "Quillo SFX installer modul"; })),
       ModuleFault::NoMarker},
      {"resources outside the file", resourcesAway, ModuleFault::NoMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(faultOf(c.image), c.fault);
  }
}

TEST(ModuleImage, EveryCutOfTheModuleIsRefused) {
  const std::string image = fakeModuleImage();
  // Only None is ruled out, because the fault depends on where the cut falls. The last round drops
  // a single byte, so even that must be noticed.
  for (size_t size = 0; size < image.size(); ++size)
    EXPECT_NE(faultOf(image.substr(0, size)), ModuleFault::None) << size;
}

class JoxModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(joxBinary().empty()) << "the jox program is not built";
    dir.write("payload/a.txt", "a");
  }
  JoxResult jox(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return runJox(dir.native().string(), args, env);
  }
  // A module told apart from the others by the bytes after its image.
  static std::string module(const std::string& name) {
    // The tail does not stop the image from being accepted, as the case with an archive behind it
    // shows. No name used with this may be the start of another, or startsWith could confuse the
    // two modules.
    FakeModuleOptions o;
    o.tail = "module " + name;
    return fakeModuleImage(o);
  }
  bool startsWith(const std::string& file, const std::string& prefix) { return dir.read(file).rfind(prefix, 0) == 0; }

  TempDir dir;
};

TEST_F(JoxModuleTest, AFileThatIsNotTheModuleIsRefused) {
  dir.write("notes.txt", "not a program\n");
  dir.write("x64.exe", fakeModuleImage(with([](FakeModuleOptions& o) { o.machine = 0x8664, o.pe32Plus = true; })));
  dir.write("other.exe", fakeModuleImage(with([](FakeModuleOptions& o) { o.markerId = 1; })));
  dir.write("good.exe", module("good"));
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* message;
  };
  // Messages about a module from the environment also name the variable, so the user knows where
  // the file name came from.
  const Case cases[] = {
      {{"--module", "notes.txt"}, {}, "the module notes.txt is not a Windows program"},
      {{"--module", "x64.exe"}, {}, "the module x64.exe is a 64-bit Windows program"},
      {{"--module", "other.exe"}, {}, "the module other.exe is a 32-bit Windows program, but not the installer module"},
      {{"--module", "missing.exe"}, {}, "cannot read the module missing.exe"},
      {{"--module="}, {}, "--module needs a file name"},
      // --module is taken over JOX_SFX_MODULE, and checked all the same.
      {{"--module", "notes.txt"}, {{"JOX_SFX_MODULE", "good.exe"}}, "the module notes.txt is not"},
      {{}, {{"JOX_SFX_MODULE", "notes.txt"}}, "notes.txt (JOX_SFX_MODULE) is not a Windows program"},
      {{}, {{"JOX_SFX_MODULE", "missing.exe"}}, "cannot read the module missing.exe (JOX_SFX_MODULE)"},
      // In the language of the run, and in that one only.
      {{"--module", "x64.exe"}, {{"LANG", "zh_CN.UTF-8"}}, "模块 x64.exe 是 64 位 Windows 程序"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The case's own arguments go between the fixed options and the payload; cases that use only
    // the environment add none.
    std::vector<std::string> args = {"sfx", "-o", "setup.exe", "-m0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("payload");
    JoxResult r = jox(args, c.env);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(consoleText(c.message)), std::string::npos) << r.err;
    if (c.env.count("LANG")) {
      EXPECT_EQ(r.err.find("is a 64-bit Windows program"), std::string::npos) << r.err;
    }
    // A module has to be refused before any output is left behind. The cases share this output
    // name, so a leftover would fail the later ones too.
    EXPECT_FALSE(dir.exists("setup.exe"));
  }
  JoxResult good = jox({"sfx", "-o", "setup.exe", "-m0", "--module", "good.exe", "payload"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_TRUE(startsWith("setup.exe", module("good")));
}

// A copy of jox in a build tree's layout: build/host/cli/jox, with the
// places it looks in around it.
TEST_F(JoxModuleTest, TheSearchOrderIsEnvironmentBesideJoxThenTheBuildTree) {
  const fs::path program = fs::path(joxBinary());
  const std::string cli = "build/host/cli/";
  dir.makeDirs(cli);
  const fs::path copy = dir.native(cli + program.filename().string());
  fs::copy_file(program, copy);
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
  // Listed in the order jox is expected to search. The last three are found from the folder of the
  // copied program: beside it, in the sfx folder next to cli, and in the win32 tree next to host.
  const struct {
    const char* file;
    const char* name;
  } places[] = {
      {"env.exe", "env"},
      {"build/host/cli/quillo-sfx.exe", "beside"},
      {"build/host/sfx/quillo-sfx.exe", "tree"},
      {"build/win32/sfx/quillo-sfx.exe", "windows tree"},
  };
  for (const auto& p : places) dir.write(p.file, module(p.name));
  const std::string env = dir.native("env.exe").string();
  int run = 0;
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    const std::string out = "setup" + std::to_string(++run) + ".exe";
    // Only the first run names env.exe, which is removed at the end of that round. Each run has
    // its own output, setup1.exe to setup4.exe, so no earlier installer can be mistaken for its
    // result.
    JoxResult r = runJoxProgram(copy.string(), dir.native().string(), {"sfx", "-o", out, "-m0", "payload"},
                                {{"JOX_SFX_MODULE", run == 1 ? env : ""}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(startsWith(out, module(p.name)));
    // The next place is used once this one is gone.
    fs::remove(dir.native(p.file));
  }
  // By now all four modules have been removed, so the search must come up empty, and the message
  // must name the file it looked for.
  JoxResult none = runJoxProgram(copy.string(), dir.native().string(), {"sfx", "-o", "none.exe", "-m0", "payload"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("no installer module found"), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("quillo-sfx.exe"), std::string::npos) << none.err;
  EXPECT_FALSE(dir.exists("none.exe"));
}

}  // namespace
