// What every jox command shares: its usage text, the common options
// (--help, --ansi-cp, --oem-cp), usage errors, names from arguments and the
// password from -p or JOX_PASSWORD.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "cli/args.h"

class ConsoleServices;

// A command as the parser and its help know it: name, help text, options.
struct CommandForm {
  const char* name;
  std::string usage;  // the whole help text; its first line is the usage line
  std::vector<OptionDef> options;
};
// The command of that name with its help text (help_text.h), no options yet.
CommandForm commandForm(const char* name);

enum CommonOptionId { kOptHelp = 1000, kOptAnsiCp, kOptOemCp, kOptPasswordFile };

// Parses the arguments after the command name, answers --help and sets the
// code pages. -1: run the command; otherwise the exit code to end with.
int prepareCommand(const CommandForm& cmd, std::span<const std::string> args, ParsedArgs& parsed);
// Prints "jox: message" and the command's usage on stderr; returns 2.
int usageError(const CommandForm& cmd, const std::string& message);

struct EngineName {
  std::string ansi;
  std::u16string wide;
};
EngineName engineName(const std::string& argument);

// -p/--password P under the command's option id, and --password-file FILE.
void addPasswordOptions(std::vector<OptionDef>& defs, int passwordId);

// The password in the ANSI code page, from the first of: -p/--password
// (option id; "-" reads one line from standard input, without echo on a
// terminal), --password-file (its first line), JOX_PASSWORD. Empty when
// there is none. False with a message when it cannot be used.
bool passwordFrom(const ParsedArgs& parsed, int optionId, std::string& ansi, std::string& error);
// The same password into the engine's buffer (capacity bytes) and into the
// console, which answers the first password question with it; no other copy
// is left.
bool takePassword(const ParsedArgs& parsed, int optionId, ConsoleServices& console, char* buffer, int capacity,
                  std::string& error);

// jox's own exit codes, beside the engine's ExitCode values (which never
// take these numbers).
inline constexpr int kExitNotAnArchive = 10;  // no archive in the file, or its main header unusable
inline constexpr int kExitNoPassword = 11;    // a password is needed, none was given, nobody to ask

// The exit code the run ends with: the reporter's, with refused questions
// merged in as a warning; a missing password or a file that is no archive
// has a code of its own, as nothing else could be done.
int finalExitCode(const ConsoleServices& console);

// Reads a whole file named by an argument; false when it cannot be read.
bool readWholeFile(const std::string& argument, std::vector<uint8_t>& bytes);
bool readWholeFile(const EngineName& name, std::vector<uint8_t>& bytes);
