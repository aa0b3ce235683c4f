/*
 * Splits a command line into words and turns the switch words into settings, or copies the line
 * with its password values removed. Both passes take their words from readCommandWord and skip the
 * first one, so they agree on what counts as a password switch. readCommandWord expects the blanks
 * before a word to be skipped already. Nothing is kept between calls; the results go only to the
 * caller's buffers.
 */
#include "sfx/cmdline.h"

#include "platform/encoding.h"
#include "platform/strings.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool isSwitch(const char* word) { return word[0] == '-' || word[0] == '/'; }

void applySwitch(const char* word, CommandLineSwitches& switches) {
  // word[0] is "-" or "/"; the letters are compared upper-cased, the text
  // after them is taken byte for byte.
  char first = upperOemChar(word[1]);
  switch (first) {
    case 'D':
      copyTerminated(switches.destOverride, word + 2, kSfxPathSize);
      break;
    case 'P':
      copyTerminated(switches.cmdPassword, word + 2, kSfxPasswordSize);
      break;
    case 'S': {
      // Only the third byte decides among the -s forms.
      char third = upperOemChar(word[2]);
      if (third == 0 || third == '1') {
        switches.silentMode = 1;
        switches.cmdlineSilent = true;
      } else if (third == '2') {
        switches.silentMode = 2;
        switches.cmdlineSilent = true;
      } else if (third == 'P') {
        copyTerminated(switches.setupParams, word + 3, kSfxPathSize);
      }
      break;
    }
    case 'E':
      if (upperOemChar(word[2]) == 'L' && word[3] == 0) switches.elevatedChild = true;
      break;
    case 'O':
      if (word[3] != 0) break;
      if (word[2] == '+') switches.cmdlineOverwrite = kOverwriteReplace;
      else if (word[2] == '-') switches.cmdlineOverwrite = kOverwriteSkip;
      break;
    case 'U':
      if (word[2] == 0) switches.unattended = true;
      break;
    case 'L':
      if (upperOemChar(word[2]) == 'O' && upperOemChar(word[3]) == 'G' && word[4] == '=')
        copyTerminated(switches.logPath, word + 5, kSfxPathSize);
      break;
    default:
      break;
  }
}

}  // namespace

const char* readCommandWord(const char* line, char* word) {
  bool quoted = false;
  int stored = 0;
  while (*line != 0 && (quoted || !isBlank(*line))) {
    char c = *line++;
    // Quotes may open and close anywhere in a word, and a backslash does not escape them: -d"C:\My
    // Files" is the single word -dC:\My Files. An unclosed quote runs to the end of the line.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // Bytes past the capacity are dropped but still consumed, so the next word starts in the right
    // place.
    if (stored < kCmdWordCapacity - 1) word[stored++] = c;
  }
  word[stored] = 0;
  return line;
}

void parseCommandLine(const char* line, CommandLineSwitches& switches) {
  if (!line) return;
  char word[kCmdWordCapacity];
  bool first = true;
  for (;;) {
    while (isBlank(*line)) ++line;
    if (*line == 0) break;
    line = readCommandWord(line, word);
    if (first) {
      first = false;
      continue;
    }
    if (isSwitch(word)) applySwitch(word, switches);
  }
  // Done after the loop, so that a later -s2 cannot undo it.
  if (switches.unattended) {
    switches.silentMode = 1;
    switches.cmdlineSilent = true;
  }
}

// Turns setup -p"a b" -s into setup -p -s. A masked word shrinks to two bytes and the rest is
// copied, so the output never outgrows the line.
void maskPassword(const char* line, char* output) {
  char* out = output;
  if (line) {
    char word[kCmdWordCapacity];
    bool first = true;
    for (;;) {
      while (isBlank(*line)) *out++ = *line++;
      if (*line == 0) break;
      const char* start = line;
      line = readCommandWord(line, word);
      // Read as the parser reads it, so that a password in quotes or after
      // a quoted "p" goes too.
      if (!first && isSwitch(word) && upperOemChar(word[1]) == 'P') {
        *out++ = word[0];
        *out++ = word[1];
      } else {
        while (start < line) *out++ = *start++;
      }
      first = false;
    }
  }
  *out = 0;
}
