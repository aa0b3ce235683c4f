#include "cli/command_line.h"

#include <cstdio>

#include "cli/console_services.h"
#include "extract/secure_zero.h"
#include "platform/encoding.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/strings.h"
#include "platform/system.h"
#include "platform/terminal.h"

namespace {

const OptionDef kCommonOptions[] = {
    {kOptHelp, "help", 'h', OptionKind::Flag},
    {kOptAnsiCp, "ansi-cp", 0, OptionKind::Value},
    {kOptOemCp, "oem-cp", 0, OptionKind::Value},
};

std::string usageOf(const CommandSpec& cmd) { return cmd.usage; }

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
    error = std::string("bad code page ") + text;
    return false;
  }
  return true;
}

}  // namespace

int usageError(const CommandSpec& cmd, const std::string& message) {
  std::fprintf(stderr, "jox: %s\n%s", message.c_str(), usageOf(cmd).c_str());
  return Failed;
}

int prepareCommand(const CommandSpec& cmd, std::span<const std::string> args, ParsedArgs& parsed) {
  std::vector<OptionDef> defs = cmd.options;
  defs.insert(defs.end(), std::begin(kCommonOptions), std::end(kCommonOptions));
  std::string error;
  if (!parseArgs(args, defs, parsed, error)) return usageError(cmd, error);
  if (parsed.has(kOptHelp)) {
    std::fputs(usageOf(cmd).c_str(), stdout);
    return Clean;
  }
  int ansi = 936, oem = 936;
  if (!codePageFrom(parsed, kOptAnsiCp, "JOX_ANSI_CP", ansi, error) ||
      !codePageFrom(parsed, kOptOemCp, "JOX_OEM_CP", oem, error))
    return usageError(cmd, error);
  if (!setCodePages(ansi, oem)) {
    char text[96];
    std::snprintf(text, sizeof text, "code page %d or %d is not available", ansi, oem);
    return usageError(cmd, text);
  }
  initLeadByteTable();
  return -1;
}

EngineName engineName(const std::string& argument) {
  EngineName name;
  argumentToEngine(argument, name.ansi, name.wide);
  return name;
}

bool passwordFrom(const ParsedArgs& parsed, int optionId, std::string& ansi, std::string& error) {
  ansi.clear();
  std::string given;
  if (const ParsedOption* o = parsed.last(optionId)) {
    given = o->value;
  } else {
    char value[512];
    if (getEnvVar("JOX_PASSWORD", value, int(sizeof value))) given = value;
    for (char& c : value) c = 0;
  }
  if (given.empty()) return true;
  bool ok = argumentToAnsi(given, ansi);
  for (char& c : given) c = 0;
  // Never part of a message: the password itself is not shown.
  if (!ok) {
    error = "the password cannot be written in the ANSI code page";
    return false;
  }
  if (ansi.size() >= 128) {
    for (char& c : ansi) c = 0;
    ansi.clear();
    error = "the password is longer than 127 bytes";
    return false;
  }
  return true;
}

bool takePassword(const ParsedArgs& parsed, int optionId, ConsoleServices& console, char* buffer, int capacity,
                  std::string& error) {
  std::string given;
  if (!passwordFrom(parsed, optionId, given, error)) return false;
  copyTerminated(buffer, given.c_str(), capacity);
  console.setPassword(given);
  secureZero(given.data(), given.size());
  return true;
}

int finalExitCode(const ConsoleServices& console) {
  if (console.refusedQuestions > 0) errorReporter().setCode(Warned);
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
  if (length < 0 || length > (int64_t(1) << 30)) return false;
  bytes.resize(size_t(length));
  int64_t done = 0;
  while (done < length) {
    int32_t n = file.read(bytes.data() + done, int32_t(length - done));
    if (n <= 0) return false;
    done += n;
  }
  return true;
}
