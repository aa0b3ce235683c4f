// jox lint: warnings about an install script, on its own or in an installer.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/records.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/console_services.h"
#include "cli/installer_contents.h"
#include "cli/messages.h"
#include "cli/script_lint.h"
#include "cli/shown_text.h"
#include "crypto/wipe.h"
#include "platform/errors.h"
#include "platform/strings.h"
#include "platform/terminal.h"

namespace {

enum LintOptionId { kOptPassword = 1 };

// A script file as the installer will see it: UTF-8 text becomes the ANSI
// code page (jox sfx stores it so), anything else is taken as ANSI already.
std::string scriptAsAnsi(const std::vector<uint8_t>& bytes) {
  std::string text(bytes.begin(), bytes.end());
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string ansi;
  bool ascii = true;
  for (char c : text) ascii = ascii && uint8_t(c) < 0x80;
  if (!ascii && ansiFromUtf8(text, ansi)) return ansi;
  return text;
}

}  // namespace

void printLintWarnings(FILE* stream, const std::string& where, const std::vector<LintWarning>& warnings,
                       size_t omitted) {
  for (const LintWarning& w : warnings)
    writeConsoleUtf8(stream, say(kTxtLintLine, shownUtf8(where).c_str(), w.line, shownUtf8(w.message).c_str(),
                                 w.id.c_str()) + "\n");
  if (omitted) writeConsoleUtf8(stream, say(kTxtLintMore, shownUtf8(where).c_str(), omitted) + "\n");
}

void lintBuiltInstaller(ConsoleServices& console, const std::string& installer, const std::string& password,
                        const std::string& scriptName) {
  // Reading the installer back is what the module will see; what it reports
  // was reported by the build already, so the run's exit code stays as the
  // build left it.
  const ErrorReporter saved = errorReporter();
  char buffer[kPasswordCapacity] = {};
  copyTerminated(buffer, password.c_str(), kPasswordCapacity);
  InstallerContents contents;
  // No lines for the volumes it reads.
  const bool listing = console.listing;
  console.listing = true;
  int opened = readInstaller(console, installer, std::u16string(), buffer, contents);
  console.listing = listing;
  secureWipe(buffer, sizeof buffer);
  errorReporter() = saved;
  if (opened >= 0) return;
  PayloadIndex payload(contents.entries);
  size_t omitted = 0;
  std::vector<LintWarning> warnings = lintScript(contents.comment, &payload, &omitted);
  printLintWarnings(stderr, scriptName, warnings, omitted);
}

int runLint(std::span<const std::string> args, ConsoleServices& console) {
  CommandForm cmd = commandForm("lint");
  addPasswordOptions(cmd.options, kOptPassword);
  ParsedArgs parsed;
  int code = prepareCommand(cmd, args, parsed);
  if (code >= 0) return code;
  if (parsed.operands.size() != 1) return usageError(cmd, textOf(kTxtLintNeedsOne));
  const std::string& operand = parsed.operands[0];

  std::vector<uint8_t> bytes;
  if (!readWholeFile(operand, bytes)) {
    console.errorLine(say(kTxtCannotReadScript, shownUtf8(operand).c_str()));
    return Failed;
  }
  std::vector<LintWarning> warnings;
  size_t omitted = 0;
  if (looksLikeArchive(bytes)) {
    bytes.clear();
    char password[kPasswordCapacity] = {};
    std::string error;
    if (!takePassword(parsed, kOptPassword, console, password, kPasswordCapacity, error))
      return usageError(cmd, error);
    console.listing = true;
    InstallerContents contents;
    int opened = readInstaller(console, operand, password, contents);
    secureWipe(password, sizeof password);
    if (opened >= 0) return finalExitCode(console);
    int read = finalExitCode(console);
    if (read != Clean) return read;
    PayloadIndex payload(contents.entries);
    warnings = lintScript(contents.comment, &payload, &omitted);
  } else {
    warnings = lintScript(scriptAsAnsi(bytes), nullptr, &omitted);
  }
  printLintWarnings(stdout, operand, warnings, omitted);
  std::fflush(stdout);
  return warnings.empty() ? Clean : Warned;
}
