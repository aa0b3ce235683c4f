// jox: packs, lists, tests and extracts Jox archives and makes installers.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/help_text.h"
#include "cli/messages.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/services.h"
#include "platform/terminal.h"

#ifndef JOX_VERSION
// Used when the build defines no version of its own, so that --version still has a string to
// print.
#define JOX_VERSION "0"
#endif

namespace {

struct Command {
  const char* name;
  int (*run)(std::span<const std::string>, ConsoleServices&);
};

const Command kCommands[] = {
    {"pack", runPack}, {"sfx", runSfx}, {"list", runList}, {"test", runTest}, {"extract", runExtract},
    {"comment", runComment}, {"inspect", runPlan}, {"lint", runLint}, {"messages", runMessages},
};

}  // namespace

int main(int argc, char** argv) {
  // say() reads the language set here, so it is chosen before any message can be printed.
  chooseLanguageFromEnvironment();
  ConsoleServices console;
  console.ownsProcess = true;
  setServices(&console);
  initLeadByteTable();

  // When argc is 0 both ends of the range are argv, which gives an empty list; adding 1 regardless
  // would put the start past the end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) {
    std::fputs(toolHelpText().c_str(), stderr);
    return Failed;
  }
  const std::string& first = args[0];
  // A bare "help" is taken here; "help pack" falls through to the next test, which can therefore
  // read args[1] without checking the size.
  if (first == "--help" || first == "-h" || (first == "help" && args.size() == 1)) {
    std::fputs(toolHelpText().c_str(), stdout);
    return Clean;
  }
  if (first == "help") {
    const CommandHelp* help = commandHelp(args[1]);
    if (!help) {
      writeConsoleUtf8(stderr, "jox: " + say(kTxtUnknownCommand, args[1].c_str()) + "\n" + toolHelpText());
      return Failed;
    }
    std::fputs(commandHelpText(*help).c_str(), stdout);
    return Clean;
  }
  if (first == "--version" || first == "-V") {
    std::printf("jox %s\n", JOX_VERSION);
    return Clean;
  }
  if (first == "--man") {
    std::fputs(manPage().c_str(), stdout);
    return Clean;
  }
  for (const Command& c : kCommands) {
    if (first == c.name) {
      // The command sees what follows its own name: for "jox list a.jox" the span holds just
      // a.jox. It points into args, which outlives the call.
      int code = c.run(std::span<const std::string>(args).subspan(1), console);
      console.clearProgress();
      std::fflush(stdout);
      // console is a local of main, so the registered pointer is withdrawn before the object is
      // destroyed.
      setServices(nullptr);
      return code;
    }
  }
  writeConsoleUtf8(stderr, "jox: " + say(kTxtUnknownCommand, first.c_str()) + "\n" + toolHelpText());
  return Failed;
}
