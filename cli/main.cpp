// jox: packs, lists, tests and extracts Jox archives and makes installers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/messages.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "platform/terminal.h"

#ifndef JOX_VERSION
#define JOX_VERSION "0"
#endif

namespace {

const char kToolUsage[] =
    "usage: jox COMMAND [options] ...\n"
    "\n"
    "  jox pack    OUT.jox INPUT...      pack files and folders into an archive\n"
    "  jox sfx     -o OUT.exe INPUT...   make an installer (module + script + archive)\n"
    "  jox list    ARCHIVE [MASK...]     list the entries (--json for a JSON object)\n"
    "  jox test    ARCHIVE [MASK...]     check the entries without writing them\n"
    "  jox extract ARCHIVE [MASK...]     extract the entries (-d DIR)\n"
    "  jox comment ARCHIVE               print the comment (an installer's script)\n"
    "  jox inspect INSTALLER             show what an installer would do (--json)\n"
    "  jox lint    SCRIPT                warn about likely mistakes in a script\n"
    "\n"
    "ARCHIVE may be a plain archive or an installer; the first volume of a set\n"
    "finds the others. jox COMMAND --help shows the options of a command.\n"
    "Exit codes: 0 clean, 1 warning, 2 failure or usage error, 3 damaged data,\n"
    "5 write error, 6 archive not opened, 8 no memory, 9 cannot create, 255 cancelled.\n";

struct Command {
  const char* name;
  int (*run)(std::span<const std::string>, ConsoleServices&);
};

const Command kCommands[] = {
    {"pack", runPack}, {"sfx", runSfx}, {"list", runList}, {"test", runTest}, {"extract", runExtract},
    {"comment", runComment}, {"inspect", runInspect}, {"lint", runLint},
};

}  // namespace

int main(int argc, char** argv) {
  chooseLanguageFromEnvironment();
  ConsoleServices console;
  setServices(&console);
  initLeadByteTable();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    std::fputs(kToolUsage, stderr);
    return Failed;
  }
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "help") {
    std::fputs(kToolUsage, stdout);
    return Clean;
  }
  if (first == "--version") {
    std::printf("jox %s\n", JOX_VERSION);
    return Clean;
  }
  for (const Command& c : kCommands) {
    if (first == c.name) {
      int code = c.run(std::span<const std::string>(args).subspan(1), console);
      console.clearProgress();
      std::fflush(stdout);
      setServices(nullptr);
      return code;
    }
  }
  writeConsoleUtf8(stderr, "jox: " + say(kTxtUnknownCommand, first.c_str()) + "\n" + kToolUsage);
  return Failed;
}
