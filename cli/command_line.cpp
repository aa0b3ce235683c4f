/*
 * Turns the arguments of a jox command into parsed options, code pages, a password and
 * engine-style names, and turns the state left by a run into its exit code. A command builds its
 * CommandForm, adds its options and calls prepareCommand first, because that sets the code pages
 * that later conversions of names and passwords depend on. takePassword wraps passwordFrom and
 * hands the result to both the engine's buffer and the ConsoleServices. finalExitCode comes last
 * and reads the flags the console has collected.
 */
#include "cli/command_line.h"

#include <cstdio>

#include "cli/console_services.h"
#include "cli/help_text.h"
#include "cli/messages.h"
#include "crypto/wipe.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

// The common ids start at 1000, so a command may number its own options from 1 without a clash.
// kOptPasswordFile shares their enum but is absent here: addPasswordOptions adds it for the
// commands that take a password.
const OptionDef kCommonOptions[] = {
    {kOptHelp, "help", 'h', OptionKind::Flag},
    {kOptAnsiCp, "ansi-cp", 0, OptionKind::Value},
    {kOptOemCp, "oem-cp", 0, OptionKind::Value},
};

std::string usageOf(const CommandForm& cmd) { return cmd.usage; }

// The option wins over the environment variable, and an empty text from either keeps 936. As the
// variable is read only when the option is absent, an option with an empty value gives 936
// whatever the variable holds.
bool codePageFrom(const ParsedArgs& parsed, int id, const char* variable, int& codePage, std::string& error) {
  codePage = 936;
  std::string text;
  if (const ParsedOption* o = parsed.last(id)) {
    text = o->value;
  } else {
    char value[32];
    if (getEnvVar(variable, value, int(sizeof value))) text = value;
  }
  if (text.empty()) return true;
  if (!parseIntInRange(text, 1, 65535, codePage)) {
    error = say(kTxtBadCodePage, text.c_str());
    return false;
  }
  return true;
}

}  // namespace

CommandForm commandForm(const char* name) {
  const CommandHelp* help = commandHelp(name);
  return CommandForm{name, help ? commandHelpText(*help) : std::string(), {}};
}

int usageError(const CommandForm& cmd, const std::string& message) {
  writeConsoleUtf8(stderr, "jox: " + message + "\n" + usageOf(cmd));
  return Failed;
}

int prepareCommand(const CommandForm& cmd, std::span<const std::string> args, ParsedArgs& parsed) {
  std::vector<OptionDef> defs = cmd.options;
  defs.insert(defs.end(), std::begin(kCommonOptions), std::end(kCommonOptions));
  std::string error;
  if (!parseArgs(args, defs, parsed, error)) return usageError(cmd, error);
  // Help is answered before the code pages are looked at, so a bad JOX_ANSI_CP cannot keep the
  // user from reading it.
  if (parsed.has(kOptHelp)) {
    std::fputs(usageOf(cmd).c_str(), stdout);
    return Clean;
  }
  int ansi = 936, oem = 936;
  if (!codePageFrom(parsed, kOptAnsiCp, "JOX_ANSI_CP", ansi, error) ||
      !codePageFrom(parsed, kOptOemCp, "JOX_OEM_CP", oem, error))
    return usageError(cmd, error);
  if (!setCodePages(ansi, oem)) {
    return usageError(cmd, say(kTxtCodePageMissing, ansi, oem));
  }
  initLeadByteTable();
  return -1;
}

EngineName engineName(const std::string& argument) {
  EngineName name;
  argumentToEngine(argument, name.ansi, name.wide);
  return name;
}

void addPasswordOptions(std::vector<OptionDef>& defs, int passwordId) {
  defs.push_back({passwordId, "password", 'p', OptionKind::Value});
  defs.push_back({kOptPasswordFile, "password-file", 0, OptionKind::Value});
}

namespace {

// The first line of text without its line end; the rest is wiped.
std::string firstLine(std::string& text) {
  // Without a newline, end is npos and substr takes the whole text. A carriage return before the
  // newline goes too, so "abc" with a CR LF line end gives "abc".
  size_t end = text.find('\n');
  std::string line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  secureWipe(text.data(), text.size());
  return line;
}

// One line of standard input as UTF-8 text: typed without echo on a
// terminal, else read as it comes (a pipe, a file).
bool passwordFromInput(std::string& ansi, std::string& error) {
  if (canAsk()) {
    writeConsoleUtf8(stderr, textOf(kTxtPasswordPrompt));
    std::fflush(stderr);
    if (readAnswer(ansi, false) && !ansi.empty()) return true;
    error = textOf(kTxtNoPasswordTyped);
    return false;
  }
  std::string text;
  for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';) text += char(c);
  std::string line = firstLine(text);
  bool ok = !line.empty() && argumentToAnsi(line, ansi);
  secureWipe(line.data(), line.size());
  if (!ok) error = textOf(kTxtNoPasswordOnInput);
  return ok;
}

}  // namespace

// An empty -p value is accepted as no password, and JOX_PASSWORD is then not consulted. An empty
// first line in a password file is an error instead.
bool passwordFrom(const ParsedArgs& parsed, int optionId, std::string& ansi, std::string& error) {
  ansi.clear();
  std::string given;
  const ParsedOption* option = parsed.last(optionId);
  const ParsedOption* file = parsed.last(kOptPasswordFile);
  if (option && file) {
    error = textOf(kTxtPasswordTwice);
    return false;
  }
  if (option && option->value == "-") {
    if (!passwordFromInput(ansi, error)) return false;
  } else if (option) {
    given = option->value;
  } else if (file) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(file->value, bytes)) {
      error = say(kTxtCannotReadPasswordFile, file->value.c_str());
      return false;
    }
    std::string text(bytes.begin(), bytes.end());
    secureWipe(bytes.data(), bytes.size());
    // A UTF-8 byte order mark would otherwise become part of the password.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    given = firstLine(text);
    if (given.empty()) {
      error = say(kTxtPasswordFileEmpty, file->value.c_str());
      return false;
    }
  } else {
    char value[512];
    if (getEnvVar("JOX_PASSWORD", value, int(sizeof value))) given = value;
    for (char& c : value) c = 0;
  }
  if (!given.empty()) {
    bool ok = argumentToAnsi(given, ansi);
    secureWipe(given.data(), given.size());
    // Never part of a message: the password itself is not shown.
    if (!ok) {
      error = textOf(kTxtPasswordNotAnsi);
      return false;
    }
  }
  // The limit counts bytes in the ANSI code page, not characters: 127 bytes and a terminator fill
  // the console's 128-byte password_. In code page 936, 64 two-byte characters make 128 bytes and
  // are refused.
  if (ansi.size() >= 128) {
    secureWipe(ansi.data(), ansi.size());
    ansi.clear();
    error = textOf(kTxtPasswordTooLong);
    return false;
  }
  return true;
}

bool takePassword(const ParsedArgs& parsed, int optionId, ConsoleServices& console, char* buffer, int capacity,
                  std::string& error) {
  std::string given;
  if (!passwordFrom(parsed, optionId, given, error)) return false;
  copyTerminated(buffer, given.c_str(), capacity);
  // With no password given, this passes on an empty string, which leaves the console free to ask
  // when the engine needs one.
  console.setPassword(given);
  secureWipe(given.data(), given.size());
  return true;
}

int finalExitCode(const ConsoleServices& console) {
  if (console.refusedQuestions > 0) errorReporter().setCode(Warned);
  // A missing password is checked first, and both special codes replace the reporter's, which is
  // returned only when neither flag is set.
  if (console.passwordMissing) return kExitNoPassword;
  if (console.notAnArchive) return kExitNotAnArchive;
  return errorReporter().exitCode;
}

bool readWholeFile(const std::string& argument, std::vector<uint8_t>& bytes) {
  return readWholeFile(engineName(argument), bytes);
}

bool readWholeFile(const EngineName& name, std::vector<uint8_t>& bytes) {
  FileHandle file;
  file.reportErrors = false;
  if (!file.open(name.ansi.c_str(), name.wide.c_str())) return false;
  int64_t length = file.length();
  // The cap of 1 GiB also makes the remaining length fit the int32_t passed to read.
  if (length < 0 || length > (int64_t(1) << 30)) return false;
  bytes.resize(size_t(length));
  int64_t done = 0;
  while (done < length) {
    int32_t n = file.read(bytes.data() + done, int32_t(length - done));
    // A short read just goes round again. A read that delivers nothing before length is reached is
    // a failure, and bytes then holds incomplete contents.
    if (n <= 0) return false;
    done += n;
  }
  return true;
}
