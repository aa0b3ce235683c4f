// Text from an archive (entry names, the names inside messages) made safe
// for a terminal: a name can hold escape sequences that would move the
// cursor, retitle the window or rewrite what was shown before it.
//
// One rule for every line jox prints as text: a control character (C0,
// DEL, and in UTF-8 also C1 and the bidirectional overrides) becomes \xHH
// for each of its bytes. The backslash is the path separator of the names
// shown, so it stays as it is, except where the name itself holds "\x" or
// "\\": that backslash is doubled, and the text can always be read back.
// JSON output keeps JSON's own escaping (json_text.h).
#pragma once
#include <string>

// UTF-8 text (names as listed); invalid bytes are escaped too.
std::string shownUtf8(const std::string& utf8);
// Text in the ANSI code page (engine names and messages); a double-byte
// character is never split, so a trail byte is never taken for a backslash.
std::string shownAnsi(const std::string& ansi);
// shownAnsi for messages: every "\" of the engine's names becomes this
// system's separator ("/" on Linux, where no name holds a backslash of its
// own, so none is doubled either).
std::string shownAnsiPath(const std::string& ansi);
