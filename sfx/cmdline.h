// The installer's command line: -d, -p, -s, -s1, -s2, -sp and -el ("/" may
// replace "-"), read into SfxState.
#pragma once

struct SfxState;

// Words are stored up to this many bytes; the rest of a word is dropped.
inline constexpr int kCmdWordCapacity = 1024;

// Splits the line into words (blanks and tabs outside double quotes end a
// word; the quotes themselves are dropped), skips the first word (the
// program) and applies every switch word to state. Other words are ignored;
// a later switch overrides an earlier one of the same kind.
void parseCommandLine(const char* line, SfxState& state);

// Reads one word starting at line (blanks before it already skipped) into
// word (kCmdWordCapacity bytes, terminated); returns the position after it.
const char* readCommandWord(const char* line, char* word);
