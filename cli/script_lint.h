// Checks an install script for what is likely a mistake: lines that name no
// command because of a blank, unknown commands, programs and shortcut
// targets the payload does not hold, Delete masks that reach outside the
// destination or match everything, Shortcut lines with a wrong number of
// fields, Silent values that never take effect, blocks without their
// braces. The script is read with the module's own parser, so a warning
// describes what the module would do. Nothing here changes the script.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "cli/installer_contents.h"

struct LintWarning {
  int line = 0;        // physical line, from 1
  std::string id;      // a stable short name, for scripts and tests
  std::string message; // UTF-8
};

// text: the script in the ANSI code page. payload: the names the installer
// extracts, or null when they are not known (a script file on its own);
// the checks against the payload are then skipped. At most kLintLimit
// warnings are kept; omitted (when given) counts the others.
inline constexpr size_t kLintLimit = 10000;
std::vector<LintWarning> lintScript(const std::string& text, const PayloadIndex* payload, size_t* omitted = nullptr);

// "where:LINE: warning: message [id]" for each warning.
void printLintWarnings(FILE* stream, const std::string& where, const std::vector<LintWarning>& warnings,
                       size_t omitted);

// jox sfx: the checks of jox lint on the installer just written (its first
// volume's engine name), printed on stderr under the name of the script
// file. Neither the installer nor the exit code changes. password: that of
// encrypted headers (ANSI), or empty.
class ConsoleServices;
void lintBuiltInstaller(ConsoleServices& console, const std::string& installer, const std::string& password,
                        const std::string& scriptName);
