#include "sfx/cmdline.h"

#include "platform/encoding.h"
#include "platform/strings.h"
#include "sfx/sfx_state.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void applySwitch(const char* word, SfxState& state) {
  // word[0] is "-" or "/"; the letters are compared upper-cased, the text
  // after them is taken byte for byte.
  char first = upperOemChar(word[1]);
  switch (first) {
    case 'D':
      copyTerminated(state.destOverride, word + 2, kSfxPathSize);
      break;
    case 'P':
      copyTerminated(state.cmdPassword, word + 2, kSfxPasswordSize);
      break;
    case 'S': {
      // Only the third byte decides among the -s forms.
      char third = upperOemChar(word[2]);
      if (third == 0 || third == '1') {
        state.silentMode = 1;
        state.cmdlineSilent = true;
      } else if (third == '2') {
        state.silentMode = 2;
        state.cmdlineSilent = true;
      } else if (third == 'P') {
        copyTerminated(state.setupParams, word + 3, kSfxPathSize);
      }
      break;
    }
    case 'E':
      if (upperOemChar(word[2]) == 'L' && word[3] == 0) state.elevatedChild = true;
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
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (stored < kCmdWordCapacity - 1) word[stored++] = c;
  }
  word[stored] = 0;
  return line;
}

void parseCommandLine(const char* line, SfxState& state) {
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
    if (word[0] == '-' || word[0] == '/') applySwitch(word, state);
  }
}
