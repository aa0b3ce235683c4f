// The installer's command line: -d, -p, -s, -s1, -s2, -sp, -el, -o+, -o-,
// -u and -log= ("/" may replace "-"). The parsing is plain text; the module
// applies the switches to SfxState (cmdline_state.cpp).
#pragma once
#include "sfx/sfx_limits.h"

struct SfxState;

// Words are stored up to this many bytes; the rest of a word is dropped.
inline constexpr int kCmdWordCapacity = 1024;

// cmdlineOverwrite values: the replace question's standing answer.
enum CmdlineOverwrite : int {
  kOverwriteAsked = 0,    // no -o switch: the script decides
  kOverwriteReplace = 1,  // -o+
  kOverwriteSkip = 2,     // -o-
};

// What the switches set, under the names of the SfxState fields they go to.
struct CommandLineSwitches {
  int silentMode = 0;          // -s, -s1: 1; -s2: 2; -u: 1 whatever else was given
  bool cmdlineSilent = false;  // -s, -s1, -s2 or -u was given
  bool elevatedChild = false;  // -el
  bool unattended = false;     // -u: nothing waits for a person
  int cmdlineOverwrite = kOverwriteAsked;    // -o+, -o-
  char destOverride[kSfxPathSize] = {};      // -d
  char setupParams[kSfxPathSize] = {};       // -sp
  char cmdPassword[kSfxPasswordSize] = {};   // -p
  char logPath[kSfxPathSize] = {};           // -log=
};

// Splits the line into words (blanks and tabs outside double quotes end a
// word; the quotes themselves are dropped), skips the first word (the
// program) and applies every switch word to switches. Other words are
// ignored; a later switch overrides an earlier one of the same kind, and
// what no switch names keeps its value. -u makes the run silent (mode 1)
// wherever it stands among the -s forms.
void parseCommandLine(const char* line, CommandLineSwitches& switches);
// The same applied to the module's state.
void parseCommandLine(const char* line, SfxState& state);

// The line as Setup programs are shown it (the sfxcmd variable): every
// password switch word, as parseCommandLine finds them, becomes its first
// two bytes ("-p", "/P"), quotes and value gone; everything else is kept
// byte for byte. output holds textLength(line) + 1 bytes.
void maskPassword(const char* line, char* output);

// Reads one word starting at line (blanks before it already skipped) into
// word (kCmdWordCapacity bytes, terminated); returns the position after it.
const char* readCommandWord(const char* line, char* word);
