// The help of jox: for each command its form, what it does, and its
// options with an example each; the selection masks and the exit codes. The
// same text makes `jox --help`, `jox COMMAND --help`, `jox help COMMAND` and
// the manual page (`jox --man`, kept as docs/jox.1 and installed), so the
// three never tell different stories.
#pragma once
#include <string>
#include <vector>

struct OptionHelp {
  const char* names;    // "-m, --method N"
  const char* text;     // what it does; "\n" breaks a line
  const char* example;  // a whole command line
};

struct CommandHelp {
  const char* name;
  const char* form;         // after "jox NAME "
  const char* description;  // paragraphs separated by "\n\n"
  std::vector<OptionHelp> options;
  bool takesMasks = false;
};

// The help of a command; null for an unknown name.
const CommandHelp* commandHelp(const std::string& name);
const std::vector<CommandHelp>& allCommandHelp();

// `jox COMMAND --help`: "usage: jox NAME FORM", the description, the
// options with their examples, the masks where the command takes them.
std::string commandHelpText(const CommandHelp& help);
// `jox --help`: the commands, the masks, the exit codes, --version.
std::string toolHelpText();
// The manual page in roff, from the same texts.
std::string manPage();
