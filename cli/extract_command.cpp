/*
 * Runs the extract and test commands as one kind of session with different settings. runSession
 * turns the arguments into ExtractOptions, gives the password and display settings to the
 * ConsoleServices, runs an ExtractSession, and makes messages, a summary and the exit code out of
 * its counts and flags. Argument errors return before the session starts. The console settings and
 * the interrupt handler have to be in place before session.run, and finalExitCode has to follow
 * the last change to the flags and the reporter's code.
 */
#include <cstdio>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/messages.h"
#include "crypto/wipe.h"
#include "extract/options.h"
#include "extract/session.h"
#include "platform/dir.h"
#include "platform/errors.h"
#include "platform/message_ids.h"
#include "platform/services.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/terminal.h"

namespace {

enum ExtractOptionId { kOptPassword = 1, kOptDest, kOptOverwrite, kOptQuiet, kOptVerbose };

int runSession(bool testing, std::span<const std::string> args, ConsoleServices& console) {
  CommandForm cmd = commandForm(testing ? "test" : "extract");
  addPasswordOptions(cmd.options, kOptPassword);
  cmd.options.push_back({kOptQuiet, "quiet", 'q', OptionKind::Flag});
  cmd.options.push_back({kOptVerbose, "verbose", 'v', OptionKind::Flag});
  // These two options are not defined for a test, so the parser rejects them there as unknown, and
  // the lookups below find nothing.
  if (!testing) {
    cmd.options.push_back({kOptDest, "dest", 'd', OptionKind::Value});
    cmd.options.push_back({kOptOverwrite, "overwrite", 0, OptionKind::Value});
  }
  ParsedArgs parsed;
  // Sets the code pages, so it has to come before engineName turns any operand into its ANSI form.
  int code = prepareCommand(cmd, args, parsed);
  if (code >= 0) return code;
  if (parsed.operands.empty()) return usageError(cmd, say(kTxtNeedsArchive, cmd.name));

  if (const ParsedOption* o = parsed.last(kOptOverwrite)) {
    if (o->value == "ask") console.overwrite = OverwritePolicy::Ask;
    else if (o->value == "all") console.overwrite = OverwritePolicy::All;
    else if (o->value == "skip") console.overwrite = OverwritePolicy::Skip;
    else return usageError(cmd, say(kTxtOverwriteTakes, o->value.c_str()));
  }

  ExtractOptions options;
  copyText(options.command, testing ? "T" : "X");
  EngineName archive = engineName(parsed.operands[0]);
  // The wide form is enough for the archive's name. A mask is handed over in its ANSI form alone,
  // so that is the one checked in the loop below.
  if (archive.wide.empty()) return usageError(cmd, say(kTxtCannotUseArchiveName, parsed.operands[0].c_str()));
  options.archiveNames.addName(archive.ansi.c_str(), archive.wide.c_str());
  for (size_t i = 1; i < parsed.operands.size(); ++i) {
    EngineName mask = engineName(parsed.operands[i]);
    if (mask.ansi.empty()) return usageError(cmd, say(kTxtMaskNotAnsi, parsed.operands[i].c_str()));
    options.fileMasks.addName(mask.ansi.c_str());
  }
  // With the archive as the sole operand, "*" stands in for the masks.
  if (parsed.operands.size() == 1) options.fileMasks.addName("*");

  if (const ParsedOption* d = parsed.last(kOptDest)) {
    EngineName dest = engineName(d->value);
    if (dest.wide.empty()) return usageError(cmd, say(kTxtCannotUseDestination, d->value.c_str()));
    // Entries without a Unicode name are created by the ANSI form alone.
    if (dest.ansi.empty())
      return usageError(cmd, say(kTxtDestinationNotAnsi, d->value.c_str()));
    // The 2 covers the separator added below and the terminator: were an array 100 units long, a
    // name of 98 would just fit. The wide size is divided because sizeof counts bytes, not
    // char16_t units.
    if (dest.ansi.size() + 2 > sizeof options.destPath ||
        dest.wide.size() + 2 > sizeof options.destPathWide / sizeof(char16_t))
      return usageError(cmd, say(kTxtCannotUseDestination, d->value.c_str()));
    copyText(options.destPath, dest.ansi.c_str());
    copyText(options.destPathWide, dest.wide.c_str());
    addEndSeparator(options.destPath, int(sizeof options.destPath));
    addEndSeparator(options.destPathWide, int(sizeof options.destPathWide / sizeof(char16_t)));
    createPath(options.destPath, options.destPathWide, false);
  }

  std::string error;
  // Comes after the operand and destination checks, so with "-p -" nobody types a password for a
  // command that is then refused over its other arguments.
  if (!takePassword(parsed, kOptPassword, console, options.password, int(sizeof options.password), error))
    return usageError(cmd, error);

  options.restoreSecurity = true;
  options.mtimeMode = options.ctimeMode = options.atimeMode = 4;
  console.testing = testing;
  // -q wins over -v, because listEntries depends on progress. startProgress reads progress as
  // well, so this line has to come before both.
  console.progress = !parsed.has(kOptQuiet);
  console.listEntries = parsed.has(kOptVerbose) && console.progress;
  console.startProgress();
  installInterruptHandler();

  ExtractSession session;
  session.run(options);
  console.clearProgress();
  // The engine passes over a file without an archive quietly (the
  // installer has its own way of saying so); jox names it.
  if (session.notAnArchive) {
    services().reportError(archive.ansi.c_str(), services().stringById(kMsgBadArchive));
    // Set here directly, so the exit code does not hinge on vreportError recognising the message
    // by its text.
    console.notAnArchive = true;
  }
  // Cut at a block boundary, an archive reads like a shorter whole one:
  // what was found is kept, and the run says the rest may be missing.
  if (session.endBlockMissing) {
    console.errorLine(say(kTxtEndBlockMissing, parsed.operands[0].c_str()));
    errorReporter().setCode(Warned);
  }
  int result = finalExitCode(console);
  // An entry that failed (its CRC, or the set ending at a missing volume
  // inside it) was not extracted, though the engine counted it as begun.
  const int failed = session.failedCount;
  // For example, 5 entries counted as extracted with 2 failed give 3 done and 2 failed in the
  // summary.
  const int done = session.extractedCount - failed;
  // Even with -q the summary appears when the exit code is not 0.
  if (console.progress || result != 0) {
    std::string summary = say(testing ? kTxtSummaryTested : kTxtSummaryExtracted, done);
    if (failed > 0) summary += say(kTxtSummaryFailed, failed);
    if (result == 0) summary += textOf(kTxtSummaryAllOk);
    console.noteLine(summary);
  }
  return result;
}

}  // namespace

int runExtract(std::span<const std::string> args, ConsoleServices& console) { return runSession(false, args, console); }

int runTest(std::span<const std::string> args, ConsoleServices& console) { return runSession(true, args, console); }
