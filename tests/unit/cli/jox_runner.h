// Runs the jox program built beside the tests (cli/jox of the same build
// tree, or JOX_BINARY) as a child process without a terminal: stdin is
// empty, stdout and stderr are captured.
#pragma once
#include <map>
#include <string>
#include <vector>

struct JoxResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Text as jox writes it to a file: UTF-8 on Linux, the ANSI code page on
// Windows (for JSON, always UTF-8).
std::string consoleText(const std::string& utf8);

// The path of the jox program; empty when it cannot be found.
std::string joxBinary();

// Runs jox with the arguments in the folder cwd. env: variables to set
// (an empty value removes the variable); JOX_PASSWORD, JOX_ANSI_CP,
// JOX_OEM_CP, JOX_SFX_MODULE, LC_ALL and LC_MESSAGES are removed and LANG
// is C (English messages) unless given.
JoxResult runJox(const std::string& cwd, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});
// runJox with the program at binary (a copy of jox placed elsewhere).
JoxResult runJoxProgram(const std::string& binary, const std::string& cwd, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env = {});

#ifndef _WIN32
// runJox as another user (group and user id set in the child before jox
// starts): root reads every file, so the tests of unreadable files run jox
// as a user the files refuse.
JoxResult runJoxAs(unsigned userId, unsigned groupId, const std::string& cwd, const std::vector<std::string>& args);
#endif
